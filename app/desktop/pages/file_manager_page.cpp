/*
 * Shows a file-transfer session: a local and a remote file pane side by side, and a column of job
 * cards beside them. The page creates its own session object, registers it in the app's container
 * and builds the panes on its file model before starting the session. Each change of the job list
 * runs rebuildJobs, which reuses the cards by job id and refreshes them in place. Files dropped on
 * the remote pane become upload jobs. The session ends in one of two ways: dispose closes it step
 * by step in the background, while the destructor closes it at once if dispose was not called.
 */
#include "desktop/pages/file_manager_page.h"

#include "common/formatters.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/wakelock_manager.h"
#include "widgets/card.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_registration.h"
#include "widgets/elided_label.h"
#include "widgets/hover_tooltip.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/file_manager_view.h"
#include "desktop/pages/remote_page.h"
#include "desktop/widgets/menu_button.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "foundation/path_util.h"
#include "foundation/uri_links.h"
#include "generated_bridge/detached_task.h"
#include "models/connect.h"
#include "models/ffi.h"
#include "models/session_clock.h"
#include "models/session_dialog_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QTransform>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcFileManagerPage, "brisen.files.page")

namespace file_page_detail {

constexpr QRgb kButtonBlue = 0xFF0071FF;
constexpr QRgb kButtonBlueHover = 0xFF3D93FF;
constexpr int kKindIconSize = 20;
constexpr int kJobButtonIcon = 16;

// A path that does not fit is shortened at its start: "..." and its end. The label keeps its whole
// text, shown in full after a rest of the pointer.
class StartElidedLabel : public ElidedLabel {
public:
  StartElidedLabel() : ElidedLabel(QString(), Qt::ElideLeft, QStringLiteral("...")) { // a peer's path
    // The small minimum lets the layout squeeze the label below the width of its text, which is
    // what makes the eliding happen.
    setMinimumWidth(10);
    HoverTooltip::install(this, file_pane::kTooltipDelayMs);
  }
  void setFullText(const QString& text) {
    ElidedLabel::setFullText(text);
    setToolTip(plainToolTip(text));
  }
};

// The bar of a transfer in progress: rounded ends, the percentage centred on it, white where it
// lies over the filled part.
class JobProgressBar : public QWidget {
public:
  JobProgressBar() {
    setObjectName(QStringLiteral("jobProgress"));
    setFixedHeight(14);
  }
  void set(double fraction, QString text) {
    // Clamped because the caller divides two reported sizes: 1.2 would otherwise paint beyond the
    // bar. With 0.25 a bar 200 pixels wide is filled for 50.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    m_text = std::move(text);
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(rect());
    const double radius = all.height() / 2;
    QPainterPath track;
    track.addRoundedRect(all, radius, radius);
    painter.fillPath(track, QColor(128, 128, 128, 60));
    const QRectF filled(all.left(), all.top(), all.width() * m_fraction, all.height());
    // The clip to the rounded track gives the filled part its round left end even though a plain
    // rectangle is painted. The restore afterwards drops the clip before the text is drawn.
    painter.save();
    painter.setClipPath(track);
    painter.fillRect(filled, QColor::fromRgba(kButtonBlue));
    painter.restore();
    // The text starts at 10 pixels and loses one at a time until it leaves 4 pixels of the width
    // free, but stops at 6, so a very narrow bar may still cut it.
    QFont font = painter.font();
    font.setPixelSize(10);
    // Shrunk to fit the bar.
    while (font.pixelSize() > 6 && QFontMetrics(font).horizontalAdvance(m_text) > width() - 4)
      font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
    painter.setPen(QColor(160, 160, 160));
    // The text is drawn twice at the same place: first grey over the whole bar, then white with
    // painting limited to the filled part. A letter lying across the edge thus shows both colours.
    painter.drawText(all, Qt::AlignCenter, m_text);
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(all, Qt::AlignCenter, m_text);
  }

private:
  double m_fraction = 0;
  QString m_text;
};

// The icon's picture is set by the card, which draws it again when the screen's scale changes.
MenuButton* jobButton(AppContext& app, const QString& name, QLabel* icon, const QString& tooltip, std::function<void()> action) {
  // The tooltip is translated here, so callers pass the untranslated text.
  auto* button = new MenuButton(std::move(action), QColor::fromRgba(kButtonBlue), QColor::fromRgba(kButtonBlueHover), icon,
                                translate(app, tooltip), QMargins(2, 2, 2, 2));
  button->setObjectName(name);
  button->setFixedSize(28, 28);
  return button;
}

} // namespace file_page_detail

using namespace file_page_detail;

// ---- JobCard

JobCard::JobCard(AppContext& app, JobController& jobs, int jobId, QWidget* parent)
    : QWidget(parent), m_app(app), m_jobs(jobs), m_jobId(jobId) {
  setObjectName(QStringLiteral("jobCard"));
  // Built once and updated in place: progress comes ten times a second, and a part replaced on
  // each report would lose its pending tooltip and a press under way.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 8, 8);
  row->setSpacing(8);
  m_icon = new QLabel;
  m_icon->setObjectName(QStringLiteral("jobKind"));
  m_icon->setFixedSize(kKindIconSize, kKindIconSize);
  row->addWidget(m_icon, 0, Qt::AlignVCenter);
  // A card whose job no longer reports keeps its icon in the theme's label colour.
  MyTheme::followTheme(app, m_icon, [this](const ThemeData& theme) {
    // The kind stays empty until the first refresh, and without it there is no picture to choose.
    if (!m_kind.isEmpty()) drawKindIcon(theme.tabBarLabelColor, devicePixelRatioF());
  });

  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* path = new StartElidedLabel;
  path->setObjectName(QStringLiteral("jobPath"));
  m_path = path;
  column->addWidget(path);
  m_status = plainLabel(QString()); // may hold a peer's error
  m_status->setObjectName(QStringLiteral("jobStatus"));
  HoverTooltip::install(m_status, file_pane::kTooltipDelayMs);
  QFont small = m_status->font();
  small.setPixelSize(11);
  m_status->setFont(small);
  QPalette grey = m_status->palette();
  grey.setColor(QPalette::WindowText, QColor(theme_colors::grey));
  m_status->setPalette(grey);
  column->addWidget(m_status);
  auto* bar = new JobProgressBar;
  bar->hide();
  m_bar = bar;
  column->addWidget(bar);
  row->addLayout(column, 1);

  // The button actions capture the controller and the id instead of the card, since deleting a job
  // makes the page discard the very card whose button was pressed.
  JobController* jobList = &m_jobs;
  const int id = m_jobId;
  m_resumeIcon = new QLabel;
  m_resume = jobButton(m_app, QStringLiteral("resumeJob"), m_resumeIcon, QStringLiteral("Resume"),
                       [jobList, id] { jobList->resumeJob(id); });
  m_resume->hide();
  row->addWidget(m_resume, 0, Qt::AlignVCenter);
  m_deleteIcon = new QLabel;
  row->addWidget(jobButton(m_app, QStringLiteral("deleteJob"), m_deleteIcon, QStringLiteral("Delete"),
                           [jobList, id] {
                             // By the job's id: the list may have changed since this card was made.
                             jobList->jobs.update([id](JobList& list) {
                               std::erase_if(list, [id](const std::shared_ptr<JobProgress>& j) { return j->id == id; });
                             });
                             // The job leaves the list first, so its card goes at once; cancelling
                             // then runs on in the background and needs nothing but the id.
                             startDetached(jobList->cancelJob(id), lcFileManagerPage(), "cancelling a job");
                           }),
                 0, Qt::AlignVCenter);
}

// Reads m_kind, so a caller has to set that before. It also records the colour: after a theme
// change redrew the icon, the next refresh finds the same colour and does not draw it again.
void JobCard::drawKindIcon(const QColor& color, qreal ratio) {
  m_iconColor = color;
  const bool removal = m_kind == QLatin1String("delete");
  QPixmap pixmap = tabbarIcon(removal ? QStringLiteral("assets/log_delete.svg") : QStringLiteral("assets/ft_crumb_divider.svg"),
                              color, kKindIconSize, ratio);
  // Uploads and downloads share one arrow picture; for a download it is turned by 180 degrees to
  // point the other way.
  if (m_kind == QLatin1String("download")) pixmap = pixmap.transformed(QTransform().rotate(180));
  m_icon->setPixmap(pixmap);
  m_icon->setProperty("kind", m_kind);
}

// Brings the card in line with its job, touching only the parts whose value differs from the one
// remembered. It is cheap enough to run on each progress report, and a tooltip or press under way
// survives it.
void JobCard::refresh(JobProgress& job) {
  const qreal ratio = devicePixelRatioF();
  const bool removal = job.type != JobType::transfer;
  const QString kind = removal ? QStringLiteral("delete") : job.isRemote ? QStringLiteral("download") : QStringLiteral("upload");
  // Pictures are drawn again only when what they show changed.
  const QColor iconColor = MyTheme::of(m_app).tabBarLabelColor;
  // This test has to come before the block below, which updates m_ratio; the other way round a
  // change of the screen's scale would be missed and the kind icon would stay blurred.
  if (kind != m_kind || iconColor != m_iconColor || ratio != m_ratio) {
    m_kind = kind;
    drawKindIcon(iconColor, ratio);
  }
  if (ratio != m_ratio) {
    m_ratio = ratio;
    m_resumeIcon->setPixmap(tabbarIcon(QStringLiteral("assets/refresh.svg"), Qt::white, kJobButtonIcon, ratio));
    m_deleteIcon->setPixmap(tabbarIcon(QStringLiteral("assets/close.svg"), Qt::white, kJobButtonIcon, ratio));
  }
  if (job.path != m_fullPath) {
    m_fullPath = job.path;
    m_path->setFullText(job.path);
  }
  const QString status = job.getStatus(m_app);
  if (status != m_status->text()) {
    m_status->setText(status);
    m_status->setToolTip(plainToolTip(status));
  }
  m_percentLine.clear();
  const bool inProgress = job.type == JobType::transfer && job.state == JobState::inProgress;
  if (inProgress) {
    // A total below 1 means there is nothing to divide by, so an empty or not yet measured job
    // shows an empty bar. With 50 of 200 bytes finished the fraction is 0.25.
    const double progress = job.totalSize < 1 ? 0 : double(job.finishedSize) / double(job.totalSize);
    m_percentLine = job.percentText();
    // The speed is added only after the job has reported; until then the line is the percentage
    // alone.
    if (job.reported) m_percentLine += QLatin1Char(' ') + readableFileSize(job.speed) + QStringLiteral("/s");
    m_bar->set(progress, m_percentLine);
  }
  m_bar->setVisible(inProgress);
  // Tied to the paused state alone, not to the kind of job, whereas the bar needs a transfer that
  // is in progress.
  m_resume->setVisible(job.state == JobState::paused);
}

QString JobCard::pathText() const { return m_fullPath; }
QString JobCard::statusText() const { return m_status ? m_status->text() : QString(); }
// Asks for the hidden flag instead of visibility, so the answer matches what refresh decided even
// while the page itself is not on the screen.
bool JobCard::showsProgress() const { return !m_bar->isHidden(); }
bool JobCard::showsResume() const { return !m_resume->isHidden(); }

// ---- FileDropArea

FileDropArea::FileDropArea(QWidget* pane, std::function<void(QStringList)> onDrop, QWidget* parent)
    : QWidget(parent), m_onDrop(std::move(onDrop)) {
  setObjectName(QStringLiteral("dropArea"));
  // The wrapper takes the drops for the whole pane: Qt offers a drag to the nearest parent that
  // accepts drops when the widget under the pointer does not.
  setAcceptDrops(true);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(pane);
}

namespace {

// Keeps the entries that are local files and skips the rest: a drop of one file and one web link
// yields one path. Without any local file the list is empty, which the handlers below take as "not
// for us".
QStringList droppedPaths(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

} // namespace

void FileDropArea::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FileDropArea::dragMoveEvent(QDragMoveEvent* event) {
  if (!droppedPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// The data is examined again instead of relying on the earlier drag events, so the callback never
// gets an empty list.
void FileDropArea::dropEvent(QDropEvent* event) {
  const QStringList paths = droppedPaths(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  if (m_onDrop) m_onDrop(paths);
}

// ---- FileManagerPage

SessionPageStore& FileManagerPage::store(AppContext& app) { return sessionPageStore(app, QStringLiteral("FileManagerPage")); }

namespace {

// Id "123" gives "ft_123". Registering the session and both ways of removing it use this function,
// so the tags cannot drift apart.
QString fileTransferTag(const QString& peerId) { return QStringLiteral("ft_") + peerId; }

} // namespace

FileManagerPage::FileManagerPage(AppContext& app, FileManagerPageParams params, QWidget* parent)
    : QWidget(parent), m_app(app), m_params(std::move(params)),
      m_wakelockKey(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  setObjectName(QStringLiteral("FileManagerPage"));
  // The session object comes first because the panes and the job cards below refer to its file
  // model instead of owning one.
  m_ffi = std::make_shared<FFI>(app, std::nullopt, m_params.clock);
  app.container().put(m_ffi, fileTransferTag(peerId()));

  // The page is the overlay of its session's dialogs.
  auto overlay = std::make_shared<OverlayKeyState>(app);
  overlay->attach(this);
  // A failure here is only logged: the page is still built and the session still started.
  try {
    m_ffi->dialogManager().setOverlayState(overlay);
  } catch (const std::exception& e) {
    qCWarning(lcFileManagerPage).noquote() << "the session's dialogs have no place:" << e.what();
  }

  FileModel& files = m_ffi->fileModel();
  QPointer<FileManagerPage> self(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_local = new FileManagerView(app, files.localController(), *m_ffi);
  m_remote = new FileManagerView(app, files.remoteController(), *m_ffi);
  // The stretch factors 3, 3 and 2 share the width, so 800 pixels give each pane about 300 and the
  // job column about 200.
  row->addWidget(new FileDropArea(m_local, [self](QStringList paths) {
                   if (self) self->handleDragDone(paths, true);
                 }),
                 3);
  row->addWidget(new FileDropArea(m_remote, [self](QStringList paths) {
                   if (self) self->handleDragDone(paths, false);
                 }),
                 3);
  m_jobArea = new QWidget;
  m_jobArea->setObjectName(QStringLiteral("jobList"));
  auto* jobBox = new QVBoxLayout(m_jobArea);
  jobBox->setContentsMargins(16, 16, 16, 16);
  row->addWidget(m_jobArea, 2);
  setAutoFillBackground(true);
  // The page's own background, which the window's palette no longer reaches after a switch.
  MyTheme::followTheme(app, this, [this](const ThemeData& theme) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.scaffoldBackground);
    setPalette(palette);
  });

  // The subscription reports later changes; the direct call after it fills the column for the
  // first time, normally with the "no transfers" card. Both need m_jobArea to have its layout
  // already.
  files.jobController().jobs.subscribe(this, [this](const JobList&) { rebuildJobs(); });
  rebuildJobs();
  // Back from the background: the job list is drawn again.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
    if (self && state == Qt::ApplicationActive && self->jobController()) self->jobController()->notifyJobs();
  });
  // Last on purpose: the panes, the job list and the dialogs' overlay are in place before the
  // session can report anything or show its waiting dialog.
  startSession();
}

FileManagerPage::~FileManagerPage() {
  // After dispose the session belongs to the store and its closing coroutine, so the destructor
  // must leave it alone.
  if (!m_disposed) disposeNow();
}

FileModel* FileManagerPage::model() const { return m_ffi ? &m_ffi->fileModel() : nullptr; }
JobController* FileManagerPage::jobController() const { return m_ffi ? &m_ffi->fileModel().jobController() : nullptr; }

// Starts the session and then shows the waiting dialog. Without a core, or when the start throws,
// it returns early: the page stays open, but no dialog appears and the wakelock is not taken.
void FileManagerPage::startSession() {
  if (!m_app.platformFFI().hasBridge()) {
    qCWarning(lcFileManagerPage).noquote() << "no core: the file transfer with" << loggablePeerId(peerId()) << "is not started";
    return;
  }
  SessionStartOptions o;
  o.id = peerId();
  o.password = m_params.password.value_or(QString());
  o.isSharedPassword = m_params.isSharedPassword.value_or(false);
  o.loginMethod = m_params.loginMethod;
  o.connToken = m_params.connToken;
  o.forceRelay = m_params.forceRelay.value_or(false);
  o.isFileTransfer = true;
  try {
    m_ffi->start(o);
  } catch (const std::exception& e) {
    qCWarning(lcFileManagerPage).noquote() << "starting the file transfer with" << loggablePeerId(peerId()) << "failed:" << e.what();
    return;
  }
  // Cancelling the wait closes the window's selected tab.
  m_ffi->dialogManager().showLoading(translate(m_app, QStringLiteral("Connecting...")),
                                     [app = QPointer<AppContext>(&m_app)] {
                                       if (app) closeConnection(*app);
                                     });
  // The key is a fresh UUID per page, so releasing it later ends this page's hold and not that of
  // another page.
  wakelockManager(m_app).enable(m_wakelockKey);
  qCDebug(lcFileManagerPage).noquote() << "File manager page init success with id" << loggablePeerId(peerId());
  // Waits for the next turn of the event loop, since this runs inside the constructor: the handler
  // then meets a finished page. The tab controller is held weakly and may be gone by then.
  QTimer::singleShot(0, this, [self = QPointer<FileManagerPage>(this)] {
    if (!self) return;
    if (auto controller = self->m_params.tabController.lock(); controller && controller->onSelected)
      controller->onSelected(self->peerId());
  });
}

// Lists the cards in the order shown. The layout's closing stretch has no widget and is passed
// over, and each card is looked up inside the frame that generateCard put around it.
std::vector<JobCard*> FileManagerPage::jobCards() const {
  std::vector<JobCard*> out;
  if (!m_jobColumn) return out;
  for (int i = 0; i < m_jobColumn->count(); ++i)
    if (QWidget* framed = m_jobColumn->itemAt(i)->widget())
      if (auto* card = framed->findChild<JobCard*>()) out.push_back(card);
  return out;
}

// Switches the job column between the empty card and the scrolled list, and matches the cards to
// the jobs. With cards 1, 2, 3 and a list of 3, 1, 4, cards 3 and 1 are reused and moved, 4 is
// made and 2 goes. Once the session has been given up there is no controller, which counts as an
// empty list.
void FileManagerPage::rebuildJobs() {
  JobController* jobs = jobController();
  auto* box = static_cast<QVBoxLayout*>(m_jobArea->layout());
  const JobList list = jobs ? jobs->jobs() : JobList();
  if (list.empty()) {
    if (m_jobScroll) {
      m_jobScroll->hide();
      // Deletion is put off because this can run from a click on a card's own delete button;
      // hiding makes the list disappear right away. The cards live inside the scroll area, so the
      // map of them is emptied too.
      m_jobScroll->deleteLater();
      m_jobScroll = nullptr;
      m_jobColumn = nullptr;
      m_cards.clear();
    }
    if (!m_emptyJobs) {
      auto* content = new QWidget;
      auto* column = new QVBoxLayout(content);
      column->addStretch(1);
      auto* picture = new QLabel;
      picture->setObjectName(QStringLiteral("noJobsPicture"));
      picture->setAlignment(Qt::AlignCenter);
      column->addWidget(picture);
      auto* text = new QLabel(translate(m_app, QStringLiteral("No transfers in progress")));
      text->setObjectName(QStringLiteral("noJobsText"));
      text->setAlignment(Qt::AlignCenter);
      text->setWordWrap(true);
      QFont font = text->font();
      // 14 * 1.2 is 16.8, rounded to 17 pixels.
      font.setPixelSize(int(std::lround(14 * 1.2)));
      text->setFont(font);
      // The picture and the text take the label colour of the theme, also after a switch of it.
      MyTheme::followTheme(m_app, picture, [picture, text](const ThemeData& theme) {
        picture->setPixmap(tabbarIcon(QStringLiteral("assets/transfer.svg"), theme.tabBarLabelColor, 40, picture->devicePixelRatioF()));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, theme.tabBarLabelColor);
        text->setPalette(palette);
      });
      column->addWidget(text);
      column->addStretch(1);
      m_emptyJobs = generateCard(m_app, content);
      box->addWidget(m_emptyJobs);
    }
    return;
  }
  if (m_emptyJobs) {
    m_emptyJobs->hide();
    m_emptyJobs->deleteLater();
    m_emptyJobs = nullptr;
  }
  if (!m_jobScroll) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("jobScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    m_jobColumn = new QVBoxLayout(holder);
    m_jobColumn->setContentsMargins(0, 0, 0, 0);
    m_jobColumn->setSpacing(8);
    // The stretch stays the last item and pushes the cards to the top; the loops below rely on it
    // being there.
    m_jobColumn->addStretch(1);
    scroll->setWidget(holder);
    m_jobScroll = scroll;
    box->addWidget(scroll);
  }
  // The cards are kept per job and put in the list's order; gone jobs' cards go.
  std::map<int, QPointer<JobCard>> kept;
  // Empties the layout down to the stretch. Deleting an item removes only the layout's entry: the
  // framed card stays a child of the holder and is put back below.
  while (m_jobColumn->count() > 1) {
    QLayoutItem* item = m_jobColumn->takeAt(0);
    delete item;
  }
  for (const auto& job : list) {
    auto it = m_cards.find(job->id);
    // The map holds guarded pointers, so a card destroyed elsewhere reads as null and is simply
    // made anew.
    JobCard* card = it != m_cards.end() ? it->second.data() : nullptr;
    QWidget* framed = card ? card->parentWidget() : nullptr;
    if (!card) {
      card = new JobCard(m_app, *jobs, job->id);
      framed = generateCard(m_app, card);
    }
    card->refresh(*job);
    kept[job->id] = card;
    // Inserting before the stretch, at count minus one, appends each card in the list's order.
    m_jobColumn->insertWidget(m_jobColumn->count() - 1, framed);
  }
  for (auto& [id, card] : m_cards)
    if (card && !kept.count(id)) {
      // The frame around the card is what sits in the column, so the frame is removed and takes
      // the card with it.
      QWidget* framed = card->parentWidget();
      framed->hide();
      framed->deleteLater();
    }
  m_cards = std::move(kept);
}

// Uploads files dropped on the remote pane into the folder it shows and returns how many entries
// are sent. The result is 0 for a drop on the local pane, after the session was given up, or when
// nothing usable is left. The count is that of entries handed over, not of finished transfers.
int FileManagerPage::handleDragDone(const QStringList& paths, bool isLocal) {
  if (isLocal || !m_ffi) return 0;
  FileModel& files = m_ffi->fileModel();
  // The local side sends: the dropped files are this computer's, the destination the remote
  // pane's folder.
  auto items = std::make_shared<SelectedItems>(true);
  QStringList seen;
  for (const QString& dropped : paths) {
    const QString path = PathUtil::normalize(dropped, PathUtil::kLocalIsWindows);
    // Compared after normalising, so two spellings that normalise to the same path are sent once.
    if (seen.contains(path)) continue;
    const QFileInfo info(path);
    if (!info.exists()) {
      qCDebug(lcFileManagerPage).noquote() << "a dropped file cannot be read, nothing is sent:" << path;
      // One missing file calls off the whole drop, including the paths already collected, whereas
      // duplicates and roots are merely skipped.
      return 0;
    }
    const QStringList parts = PathUtil::split(path, PathUtil::kLocalIsWindows);
    if (parts.isEmpty() || PathUtil::dirname(path, PathUtil::kLocalIsWindows) == path) continue; // a root has no name
    auto entry = std::make_shared<Entry>();
    // Folders get type 0 and size 0, files type 4 and their real size; what a folder contains is
    // not counted here.
    entry->entryType = info.isDir() ? 0 : 4;
    entry->path = path;
    entry->name = parts.last();
    entry->size = info.isDir() ? 0 : info.size();
    entry->modifiedTime = 0;
    seen << path;
    items->add(entry);
  }
  if (items->items().empty()) return 0;
  const int count = int(items->items().size());
  FileController& local = files.localController();
  // The selection is passed as a shared pointer parameter, so the coroutine keeps it alive after
  // this function has returned.
  startDetached(
      [](std::shared_ptr<SelectedItems> items, FileController& local, FileController& remote) -> QCoro::Task<void> {
        co_await local.sendFiles(*items, remote.directoryData());
      }(items, local, files.remoteController()),
      lcFileManagerPage(), "uploading dropped files");
  return count;
}

// ---- Disposal

void FileManagerPage::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  if (!m_ffi) return;
  store(m_app).keepUntilClosed(m_ffi);
  startDetached(disposeSession(QPointer<AppContext>(&m_app), m_ffi, peerId(), m_wakelockKey), lcFileManagerPage(),
                "disposing a file-transfer page");
  m_ffi.reset();
}

// Gets everything by value because the page may be destroyed while it is suspended. The order is
// file model, session, dialogs, wakelock, then the container and the store.
QCoro::Task<void> FileManagerPage::disposeSession(QPointer<AppContext> app, std::shared_ptr<FFI> owned, QString peerId,
                                                  QString wakelockKey) {
  QPointer<FFI> ffi(owned.get());
  // The address is noted before the reference is given up; at the end it tells the store which
  // session has closed.
  const FFI* key = owned.get();
  owned.reset(); // the window's store holds it: it ends with the window at the latest
  if (!ffi) co_return;
  try {
    co_await ffi->fileModel().close();
  } catch (const std::exception& e) {
    qCDebug(lcFileManagerPage).noquote() << "closing the file model failed:" << e.what();
  }
  // The window may have closed during each wait, taking the session or the app with it, so both
  // are tested again after every suspension before they are used.
  if (!ffi || !app) co_return;
  co_await ffi->close();
  if (!ffi || !app) co_return;
  ffi->dialogManager().dismissAll();
  wakelockManager(*app).disable(wakelockKey);
  DependencyContainer& container = app->container();
  const QString tag = fileTransferTag(peerId);
  // The entry is removed only if it is still this session: another page for the same peer uses the
  // same tag and may have registered its own in the meantime.
  if (container.isRegistered<FFI>(tag) && &container.find<FFI>(tag) == ffi.data()) container.remove<FFI>(tag);
  store(*app).closed(key);
}

// The destructor's way, which cannot wait for a coroutine: it closes the session synchronously and
// undoes the wakelock and the registration itself.
void FileManagerPage::disposeNow() {
  m_disposed = true;
  if (!m_ffi) return;
  // Moved out before closing, so model() and jobController() already return null if closing calls
  // back into the page. The local pointer keeps the session alive until the function ends.
  std::shared_ptr<FFI> ffi = std::move(m_ffi);
  ffi->closeNow();
  wakelockManager(m_app).disable(m_wakelockKey);
  DependencyContainer& container = m_app.container();
  const QString tag = fileTransferTag(peerId());
  if (container.isRegistered<FFI>(tag) && &container.find<FFI>(tag) == ffi.get()) container.remove<FFI>(tag);
}

// Gives no target for a null object, for a page of another kind and for a file page whose session
// was already given up.
std::optional<SessionDialogTarget> sessionOfFileManagerPage(QObject* page) {
  auto* filePage = qobject_cast<FileManagerPage*>(page);
  if (!filePage || !filePage->ffi()) return std::nullopt;
  return sessionDialogTarget(*filePage->ffi());
}

#include "moc_file_manager_page.cpp"

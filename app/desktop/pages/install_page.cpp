/*
 * Builds the installer window's page: a body with the path, the options, the licence link and the
 * action buttons, hosted in a tab frame with a single tab. The body keeps its state in observables
 * that the widgets follow, so the code switches controls by setting a flag rather than by touching
 * buttons. Clicks start detached coroutines that ask the core or the window manager for the work.
 * Since the page can be destroyed while one of them waits, they check a guarded pointer before
 * using the body again, or don't use the body at all. Closing goes through the window listener,
 * which ends the session object first.
 */
#include "desktop/pages/install_page.h"

#include "common/folder_chooser.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/theme.h"
#include "common/url_launcher.h"
#include "widgets/common_elements.h"
#include "widgets/dialog_icons.h"
#include "widgets/drag_to_resize_area.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/widgets/install_directory_confirmation.h"
#include "desktop/widgets/tabbar_widget.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "foundation/json_text.h"
#include "foundation/path_util.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/session_clock.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScrollArea>

#include <nlohmann/json.hpp>

Q_LOGGING_CATEGORY(lcInstallPage, "brisen.install.page")

namespace {

constexpr int kInstallSideMargin = 52;
constexpr int kInstallTopMargin = 39;
const QString kInstallTabKey = QStringLiteral("install");

// A member of the install options is on or off only by its exact text.
QString installOption(const nlohmann::ordered_json& options, const char* key) {
  // Text that did not parse to an object, a missing key and a value that is not a string all give
  // an empty string, so each caller's comparison decides the default.
  if (!options.is_object()) return QString();
  const auto it = options.find(key);
  return it != options.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Applies the observable to the widget's enabled state now and on every change.
void followEnabled(Rx<bool>& flag, QWidget* widget) {
  widget->setEnabled(flag());
  flag.subscribe(widget, [widget](bool on) { widget->setEnabled(on); });
}

// A row that flips its observable when clicked anywhere, while its owner allows it.
class InstallOptionRow : public QWidget {
public:
  // Both observables are kept by reference and must outlive the row. The label is shown as given,
  // so it has to be translated already.
  InstallOptionRow(Rx<bool>& value, Rx<bool>& enabled, const QString& label) : m_value(value), m_enabled(enabled) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    m_box = new QCheckBox;
    m_box->setChecked(value());
    // The observable decides the mark: the box's own click only asks, as the row does.
    m_box->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With mouse and focus both turned off, the box cannot toggle itself. Its mark changes through
    // the subscription below, which also shows values set by code, such as the result of the
    // printer check.
    m_box->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_box);
    auto* text = new QLabel(label);
    text->setObjectName(QStringLiteral("optionLabel"));
    row->addWidget(text, 1);
    setCursor(Qt::PointingHandCursor);
    value.subscribe(this, [this](bool on) { m_box->setChecked(on); });
    followEnabled(enabled, m_box);
  }
  QCheckBox* box() const { return m_box; }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Releasing the button outside the row cancels the click. The enabled flag is tested here
    // because following it greys out only the box, not the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_enabled())
      m_value.set(!m_value());
    QWidget::mouseReleaseEvent(event);
  }

private:
  Rx<bool>& m_value;
  Rx<bool>& m_enabled;
  QCheckBox* m_box = nullptr;
};

// Takes the untranslated text and translates it here, unlike optionRow. The button has no parent
// until the caller adds it to a layout.
QPushButton* installButton(AppContext& app, const QString& text, const QIcon& icon, ButtonKind kind, const QString& name) {
  auto* button = new QPushButton(icon, translate(app, text));
  button->setObjectName(name);
  MyTheme::setButtonKind(*button, kind);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

} // namespace

// The agreement page of the product web site.
QUrl licenseAgreementUrl() { return QUrl(QStringLiteral("https://brisendesk.example/eula")); }

// Each chosen option adds a word with a leading space: start menu and printer without the desktop
// icon give " startmenu printer", and no options give an empty string.
QString installArguments(bool startMenu, bool desktopIcon, bool printer) {
  QString arguments;
  if (startMenu) arguments += QStringLiteral(" startmenu");
  if (desktopIcon) arguments += QStringLiteral(" desktopicon");
  if (printer) arguments += QStringLiteral(" printer");
  return arguments;
}

// ---- the body

InstallPageBody::InstallPageBody(AppContext& app, FFI& ffi, InstallPageOptions options, QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(ffi), m_options(std::move(options)) {
  setObjectName(QStringLiteral("installPageBody"));
  // The options may bring their own clock; the default has to be in place before the timer for the
  // printer check is made from it.
  if (!m_options.clock) m_options.clock = std::make_shared<QtSessionClock>();
  m_printerTimer = m_options.clock->makeTimer();
  TavrisolImpl& bridge = core(app);
  const nlohmann::ordered_json installOptions = json_text::parseOrDiscarded(bridge.installInstallOptions());
  // The shortcuts are on unless the stored text is exactly "0", while the printer is off unless it
  // is exactly "1". With no stored options, both shortcuts are therefore on and the printer is
  // off; a JSON number 1 for the printer also leaves it off, because it is not a string.
  startMenu.set(installOption(installOptions, "STARTMENUSHORTCUTS") != QLatin1String("0"));
  desktopIcon.set(installOption(installOptions, "DESKTOPSHORTCUTS") != QLatin1String("0"));
  printer.set(installOption(installOptions, "PRINTER") == QLatin1String("1"));

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("installContent"));
  scroll->setWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(kInstallSideMargin, kInstallTopMargin, kInstallSideMargin, kInstallTopMargin);
  column->setSpacing(12);

  auto* title = new QLabel(translate(app, QStringLiteral("Installation")));
  title->setObjectName(QStringLiteral("installTitle"));
  title->setFont(sized(title->font(), 28));
  column->addWidget(title);

  auto* table = new QGridLayout;
  table->setHorizontalSpacing(10);
  table->addWidget(new QLabel(translate(app, QStringLiteral("Installation Path")) + QStringLiteral(":")), 0, 0);
  m_path = new QLineEdit(bridge.installInstallPath());
  m_path->setObjectName(QStringLiteral("installPath"));
  // The path can't be typed; it changes through the folder chooser, which always appends the
  // program's own folder.
  m_path->setReadOnly(true);
  table->addWidget(m_path, 0, 1);
  const ThemeData theme = MyTheme::of(app);
  auto* change = installButton(app, QStringLiteral("Change Path"),
                               QIcon(tintedAssetPixmap(QStringLiteral("assets/folder.svg"), theme.colorScheme.primary, 18)),
                               ButtonKind::outlined, QStringLiteral("changePath"));
  followEnabled(controlsEnabled, change);
  connect(change, &QPushButton::clicked, this,
          [this] { startDetached(selectInstallPath(), lcInstallPage(), "choosing the installation folder"); });
  table->addWidget(change, 0, 2);
  // Keeps a fixed place under the path field, so that the warning can be replaced without
  // rebuilding the grid. It must exist before the first placeWarning().
  m_warningSlot = new QVBoxLayout;
  m_warningSlot->setContentsMargins(0, 0, 0, 0);
  table->addLayout(m_warningSlot, 1, 1);
  table->setColumnStretch(1, 1);
  column->addLayout(table);
  // The initial text was set before the signal was connected, so the first warning has to be
  // placed by hand.
  placeWarning();
  connect(m_path, &QLineEdit::textChanged, this, [this] { placeWarning(); });

  column->addWidget(optionRow(startMenu, translate(app, QStringLiteral("Create start menu shortcuts")), QStringLiteral("startMenuOption")));
  column->addWidget(optionRow(desktopIcon, translate(app, QStringLiteral("Create desktop icon")), QStringLiteral("desktopIconOption")));
  column->addWidget(optionRow(printer, translate(app, QStringLiteral("Install {") + appName(app) + QStringLiteral("} Printer")),
                              QStringLiteral("printerOption")));
  column->addWidget(agreementBox());
  column->addStretch(1);
  column->addWidget(actionRow());

  app.windowManager().addListener(this);
  // The window asks before it closes, so that the window's session object ends first.
  startDetached(app.windowManager().setPreventClose(true), lcInstallPage(), "keeping the install window from closing at once");
  // Asked only when the stored options want the printer. The answer then replaces the stored
  // choice, so the option ends up off if the driver is not installed.
  if (printer()) loadPrinterStatus();
}

// The window manager was given a plain pointer to this object, so it has to be removed before the
// object goes.
InstallPageBody::~InstallPageBody() { m_app.windowManager().removeListener(this); }

QWidget* InstallPageBody::optionRow(Rx<bool>& value, const QString& label, const QString& name) {
  // All option rows share controlsEnabled, so one flag locks them together with the path and
  // install buttons.
  auto* row = new InstallOptionRow(value, controlsEnabled, label);
  row->setObjectName(name);
  return row;
}

QWidget* InstallPageBody::agreementBox() {
  AppContext& app = m_app;
  const ThemeData theme = MyTheme::of(app);
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("agreementBox"));
  // The selector by object name keeps the border on the box alone; a bare rule would be inherited
  // by the labels inside.
  box->setStyleSheet(QStringLiteral("#agreementBox { border: 1px solid %1; border-radius: 8px; }").arg(theme.colors.border.name()));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(12, 10, 12, 10);
  row->addWidget(new DialogIconWidget(DialogIcon::info, theme.colorScheme.primary, 20), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* tip = new QLabel(translate(app, QStringLiteral("agreement_tip")));
  tip->setObjectName(QStringLiteral("agreementTip"));
  tip->setWordWrap(true);
  texts->addWidget(tip);
  const QUrl url = licenseAgreementUrl();
  auto* link = new QPushButton(QIcon(tintedAssetPixmap(QStringLiteral("assets/open_in_new.svg"), theme.colorScheme.primary, 16)),
                               translate(app, QStringLiteral("End-user license agreement")));
  link->setObjectName(QStringLiteral("agreementLink"));
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  link->setToolTip(url.toString());
  link->setLayoutDirection(Qt::RightToLeft); // the launch icon after the text
  link->setStyleSheet(QStringLiteral("QPushButton { border: none; text-decoration: underline; color: %1; text-align: left; }")
                          .arg(theme.colorScheme.primary.name()));
  connect(link, &QPushButton::clicked, this, [this, url] { openUrl(url); });
  // Absolute: the link's own right-to-left direction (its icon after the text) must not mirror it.
  texts->addWidget(link, 0, Qt::AlignLeft | Qt::AlignAbsolute);
  row->addLayout(texts, 1);
  return box;
}

QWidget* InstallPageBody::actionRow() {
  AppContext& app = m_app;
  const ThemeData theme = MyTheme::of(app);
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("installActions"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* progress = new QProgressBar;
  progress->setObjectName(QStringLiteral("installProgress"));
  // An empty range makes Qt draw a moving busy bar, since the core reports no percentage here.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(4);
  progress->setVisible(busy());
  // The bar and the spacer below have the same stretch and opposite visibility, so one of them
  // fills the left side and the buttons don't shift when busy changes.
  busy.subscribe(progress, [progress](bool on) { progress->setVisible(on); });
  layout->addWidget(progress, 1);
  // Without the bar the buttons keep to the right.
  auto* spacer = new QWidget;
  spacer->setVisible(!busy());
  busy.subscribe(spacer, [spacer](bool on) { spacer->setVisible(!on); });
  layout->addWidget(spacer, 1);

  auto* cancel = installButton(app, QStringLiteral("Cancel"), dialogIcon(DialogIcon::close, theme.colorScheme.primary, 18),
                               ButtonKind::outlined, QStringLiteral("cancelInstall"));
  // Cancel has a flag of its own: it stays usable during the printer check and the folder
  // confirmation, when the other controls are locked, and is turned off only once the installation
  // is handed over.
  followEnabled(cancelEnabled, cancel);
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Closing is prevented at first, so this request comes back through onWindowClose(), which
    // finishes the job.
    startDetached(m_app.windowManager().close(), lcInstallPage(), "closing the install window");
  });
  layout->addWidget(cancel);
  auto* accept = installButton(app, QStringLiteral("Accept and Install"), QIcon(), ButtonKind::filled,
                               QStringLiteral("acceptAndInstall"));
  // The icon is a pixmap in the colour that goes on the filled button, so it is drawn again
  // whenever the theme changes.
  MyTheme::followTheme(app, accept, [accept](const ThemeData& current) {
    accept->setIcon(dialogIcon(DialogIcon::check, current.colorScheme.onPrimary, 18));
  });
  followEnabled(controlsEnabled, accept);
  connect(accept, &QPushButton::clicked, this, [this] { startDetached(install(), lcInstallPage(), "installing"); });
  layout->addWidget(accept);
  // A true answer leaves the button out. If the call fails, the value stays false and the button
  // is offered.
  bool hideRun = false;
  try {
    hideRun = core(app).installShowRunWithoutInstall();
  } catch (const CoreCallError& e) {
    qCDebug(lcInstallPage).noquote() << "installShowRunWithoutInstall failed:" << e.message();
  }
  if (!hideRun) {
    auto* run = installButton(app, QStringLiteral("Run without install"),
                              QIcon(tintedAssetPixmap(QStringLiteral("assets/screen.svg"), theme.colorScheme.primary, 18)),
                              ButtonKind::outlined, QStringLiteral("runWithoutInstall"));
    followEnabled(controlsEnabled, run);
    connect(run, &QPushButton::clicked, this, [this] {
      startDetached(core(m_app).installRunWithoutInstall(), lcInstallPage(), "running without installing");
    });
    layout->addWidget(run);
  }
  return row;
}

void InstallPageBody::placeWarning() {
  if (m_warning) {
    // Deletion waits for the event loop, so the old warning is hidden at once; otherwise both
    // would show for a moment.
    m_warning->hide();
    m_warning->deleteLater();
  }
  m_warning = new InstallDirectoryWarning(m_app, m_path->text());
  m_warningSlot->addWidget(m_warning);
}

void InstallPageBody::openUrl(const QUrl& url) {
  // A handler given in the options replaces the system launcher entirely. A failed launch is only
  // logged, with no message to the user.
  if (m_options.openUrl) m_options.openUrl(url);
  else if (!launchUrl(m_app, url)) qCDebug(lcInstallPage) << "could not open" << url;
}

// Locks the controls while the core is asked about the driver. The answer races a time limit, and
// finishPrinterCheck() unlocks the controls whichever wins.
void InstallPageBody::loadPrinterStatus() {
  controlsEnabled.set(false);
  busy.set(true);
  // Shared by the timer callback and the coroutine, which can each outlive this call. The first to
  // set it decides, and the loser returns without touching the page, so a late answer can't
  // overwrite a choice the user has made since.
  auto settled = std::make_shared<bool>(false);
  // Whichever comes first decides: the core's answer, or the time limit.
  m_printerTimer->start(kPrinterCheckLimit, [this, settled] {
    if (*settled) return;
    *settled = true;
    qCWarning(lcInstallPage).noquote() << "Failed to check printer installation status: no answer within"
                                       << kPrinterCheckLimit.count() << "ms";
    // No answer in time counts as not installed, so a silent core can't keep the page locked.
    finishPrinterCheck(false);
  });
  // The values go in as parameters, not captures: a coroutine keeps its parameters in its own
  // frame, while captures live in the lambda object, which is gone by the time the core answers.
  startDetached(
      [](QPointer<InstallPageBody> self, AppContext* app, std::shared_ptr<bool> settled) -> QCoro::Task<void> {
        QString answer;
        QString failure;
        try {
          answer = co_await core(*app).mainGetCommon(QStringLiteral("is-printer-installed"));
        } catch (const CoreCallError& e) {
          failure = e.message();
        }
        // Tested right after the wait, before any member is used: the page may have been
        // destroyed, or the time limit may have decided already.
        if (!self || *settled) co_return;
        *settled = true;
        self->m_printerTimer->stop();
        if (!failure.isEmpty()) {
          qCWarning(lcInstallPage).noquote() << "Failed to check printer installation status:" << failure;
        } else if (answer != QLatin1String("true") && answer != QLatin1String("false")) {
          qCWarning(lcInstallPage).noquote() << "Failed to check printer installation status:" << answer;
        }
        // Only the exact text "true" counts as installed. After a failed call the answer is still
        // empty, so it takes the same path as "false", with the warning logged above.
        self->finishPrinterCheck(answer == QLatin1String("true"));
      }(this, &m_app, settled),
      lcInstallPage(), "asking whether the printer driver is installed");
}

void InstallPageBody::finishPrinterCheck(bool installed) {
  printer.set(installed);
  busy.set(false);
  controlsEnabled.set(true);
}

QCoro::Task<void> InstallPageBody::selectInstallPath() {
  // The coroutine can outlast the page, so this is tested after each wait before a member is used.
  const QPointer<InstallPageBody> self(this);
  // A copy: the page may go while the chooser is open.
  const auto choose = m_options.chooseFolder;
  const std::optional<QString> folder =
      choose ? co_await choose(m_path->text()) : co_await chooseFolder(m_app, m_path->text());
  // An empty result means that no folder was chosen, and the current path stays.
  if (!self || !folder) co_return;
  // If the folder D:\Apps is picked and the app name is Foo, the field becomes D:\Apps\Foo.
  // Setting the text also triggers a new warning for that path.
  const QString name = co_await core(m_app).mainGetAppName();
  if (!self) co_return;
  // The program always goes into a folder of its own.
  m_path->setText(PathUtil::join(*folder, name, PathUtil::kLocalIsWindows));
}

QCoro::Task<void> InstallPageBody::install() {
  // The flag also guards against a second start, since it is cleared below before the first wait.
  if (!controlsEnabled()) co_return;
  const QPointer<InstallPageBody> self(this);
  // Copied before the confirmation, so the path the user confirms is the one that gets installed.
  const QString path = m_path->text();
  controlsEnabled.set(false);
  // Kept rather than thrown on at once, so that the controls can be given back before the error
  // leaves this function.
  std::exception_ptr failure;
  try {
    // The callback lets the confirmation find out whether the page still exists while it waits.
    const bool confirmed = co_await confirmInstallDirectory(m_app, path, [self] { return !self.isNull(); });
    if (self && confirmed) {
      controlsEnabled.set(false);
      cancelEnabled.set(false);
      // Set before the hand-over, because the check at the end reads busy to tell a started
      // installation from a refused one.
      busy.set(true);
      // Started detached, so this coroutine ends while the installation runs; runInstallation()
      // takes care of its own failure.
      startDetached(runInstallation(installArguments(startMenu(), desktopIcon(), printer()), path), lcInstallPage(),
                    "handing the installation to the core");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A refused or failed confirmation gives the controls back.
  if (self && !busy()) controlsEnabled.set(true);
  // By now the page is usable again, and the error goes on to whoever runs this task.
  if (failure) std::rethrow_exception(failure);
}

// The strings are taken by value, so they live in the coroutine's frame after install() has
// returned.
QCoro::Task<void> InstallPageBody::runInstallation(QString arguments, QString path) {
  const QPointer<InstallPageBody> self(this);
  QString failure;
  try {
    // On success the core starts the installed program and this process ends.
    co_await core(m_app).installInstallMe(arguments, path);
  } catch (const CoreCallError& e) {
    failure = e.message();
  }
  // On success the bar keeps running and the buttons stay locked until the process ends, so
  // nothing can be clicked in between.
  if (failure.isEmpty() || !self) co_return;
  qCWarning(lcInstallPage).noquote() << "Failed to install:" << failure;
  // The page is unlocked before the error dialog is awaited. Nothing of the page is used after
  // that wait, so no further check is needed.
  busy.set(false);
  controlsEnabled.set(true);
  cancelEnabled.set(true);
  co_await showDirectoryDialog(m_app, failure, true);
}

void InstallPageBody::onWindowClose() {
  // Takes the app and the session object instead of the page, because the page may be destroyed
  // while the window closes.
  startDetached(
      [](AppContext* app, FFI* ffi) -> QCoro::Task<void> {
        // Started first but not awaited, so a slow session end doesn't hold up the window.
        startDetached(ffi->close(), lcInstallPage(), "closing the window's session object");
        // Must finish before close(); with prevention still on, the second close would only be
        // reported back to this listener.
        co_await app->windowManager().setPreventClose(false);
        co_await app->windowManager().close();
      }(&m_app, &m_ffi),
      lcInstallPage(), "closing the install window");
}

// ---- the page

InstallPage::InstallPage(AppContext& app, FFI& ffi, InstallPageOptions options, QWidget* parent)
    : QWidget(parent), m_app(app) {
  setObjectName(QStringLiteral("InstallPage"));
  m_controller = std::make_shared<DesktopTabController>(DesktopTabType::install);
  // The body hears the window's close itself; the install window keeps no frame.
  DesktopTabFrame::Options frameOptions;
  frameOptions.listen = false;
  // Replaces frame saving with a task that does nothing, so the installer window's position and
  // size are not stored.
  frameOptions.saveFrame = [](WindowType, std::optional<int>, bool) -> QCoro::Task<void> { co_return; };
  m_frame = std::make_shared<DesktopTabFrame>(app, m_controller, frameOptions);
  // Publishes the controller and the frame for lookup by type; the destructor takes these entries
  // out again.
  app.container().put(m_controller);
  app.container().put(m_frame);
  auto* body = new InstallPageBody(app, ffi, std::move(options));
  TabInfo tab;
  tab.key = kInstallTabKey;
  tab.label = kInstallTabKey;
  tab.closable = false;
  tab.page = body;
  m_frame->keepPage(body);
  m_controller->add(std::move(tab));
  m_tab = new DesktopTab(app, *m_frame, {});
  QWidget* content = m_tab;
  // Without compatible mode, the strip is wrapped in an area whose edges start a window resize;
  // with it, the strip fills the page directly.
  if (!kUseCompatibleUiMode(app)) {
    auto* area = new DragToResizeArea(
        m_tab, app.stateGlobal().resizeEdgeSize(),
        std::vector<ResizeEdge>(windowManagerEnableResizeEdges.begin(), windowManagerEnableResizeEdges.end()),
        [context = QPointer<AppContext>(&app)](ResizeEdge edge) {
          if (context) startDetached(context->windowManager().startResizing(edge), lcInstallPage(), "resizing the window");
        });
    // The constructor above got only the current width; here the observable itself is passed, so
    // later changes arrive too.
    area->followBorderWidth(app.stateGlobal().resizeEdgeSize);
    content = area;
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

InstallPage::~InstallPage() {
  // The strip reads its frame while it goes: first the strip, then the frame and its pages.
  delete m_tab;
  // Left to Qt, the strip would die in the QWidget destructor, after the m_frame member it reads.
  // Deleting it by hand also takes it out of its parent, so it isn't deleted twice.
  m_tab = nullptr;
  // An entry is removed only if it is still this page's own, so one that another page has put
  // there since is left alone.
  if (m_app.container().tryFind<DesktopTabFrame>() == m_frame.get()) m_app.container().remove<DesktopTabFrame>();
  if (m_app.container().tryFind<DesktopTabController>() == m_controller.get()) m_app.container().remove<DesktopTabController>();
}

#include "moc_install_page.cpp"

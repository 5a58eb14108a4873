/*
 * Builds the home page: a left column with the own id, the one-time password, an account card and
 * a help card, and beside it, unless the build is incoming-only, the pane that starts connections.
 * The left column is never patched in place: a signal of the server model, a new update address, a
 * closed update card or news from the poll has rebuildLeftPane make a fresh one from the current
 * state and swap it in. The poll rearms itself on the page's clock and compares the core's last
 * error and the stop flag with the values the page holds. For the help card, facts are gathered
 * first, a function free of widgets picks the card from them, and the builders and the click
 * handler work from that choice. The mode flags and the shared stop flag have to be set before the
 * panes are made, since both steer what is built.
 */
#include "desktop/pages/desktop_home_page.h"
#include "desktop/widgets/update_progress.h"
#include "desktop/pages/desktop_setting_page.h"

#include "common/options.h"
#include "common/theme.h"
#include "common/url_launcher.h"
#include "desktop/widgets/brisen_conta.h"
#include "widgets/animated_rotation_widget.h"
#include "widgets/common_elements.h"
#include "widgets/layout_direction.h"
#include "widgets/toast.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/pages/connection_page.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/widgets/button.h"
#include "desktop/widgets/online_status.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/connect.h"
#include "models/ffi.h"
#include "models/server_model.h"
#include "models/session_clock.h"
#include "native/window_manager.h"
#include "utils/multi_window_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

Q_LOGGING_CATEGORY(lcHomePage, "brisen.home.page")

namespace {

constexpr const char* kDownloadPage = "https://brisendesk.org/download";
// Ends in a slash because releaseNotesUrl appends the version as the last path segment.
constexpr const char* kReleaseNotesBase = "https://brisendesk.org/releases/";
constexpr int kAccentBarWidth = 2;
constexpr int kBoardSpacing = 8;
constexpr int kIdFontSize = 22;
// The one-time password's type when the whole password would not fit the pane at kIdFontSize.
constexpr int kPasswordLeastFontSize = 10;
constexpr int kCardRadius = 8;
constexpr int kIconButtonSize = 20;

// A read-only field that runs its action on a double click.
class HomeCopyField : public QLineEdit {
public:
  // Read-only still lets the text be selected and copied by hand; the double click is an addition
  // to that.
  HomeCopyField(const QString& text, QWidget* parent = nullptr) : QLineEdit(text, parent) {
    setReadOnly(true);
    setFrame(false);
    // No padding: the text stands under its label and has the field's whole width.
    setStyleSheet(QStringLiteral("background: transparent; border: none; padding: 0;"));
  }

  // May be left unset or empty: the double click then does no more than the line edit's own
  // selection.
  void setOnDoubleClick(std::function<void()> action) { m_onDoubleClick = std::move(action); }

  // The whole text stays in view: rather than scroll to its end, the type shrinks down to `least`
  // pixels; the field keeps the height of its full size, so the board does not jump.
  void fitTextInto(int least) {
    // Call this after the full-size font has been set in pixels: the present size becomes the
    // upper limit. A font set in points reports -1 here, and the loop in fitText would then never
    // run.
    m_fullPixels = font().pixelSize();
    m_leastPixels = least;
    // Taken before the first fitText, while the font still has its full size; afterwards the hint
    // would be that of the shrunk type.
    setMinimumHeight(sizeHint().height());
    connect(this, &QLineEdit::textChanged, this, &HomeCopyField::fitText);
    fitText();
  }

protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // The base class goes first, so its word selection is done before the action runs.
    QLineEdit::mouseDoubleClickEvent(event);
    if (m_onDoubleClick) m_onDoubleClick();
  }

  void resizeEvent(QResizeEvent* event) override {
    QLineEdit::resizeEvent(event);
    // A new width means new room. The search starts again from the full size, so a field that grew
    // gets larger type back, not just a narrowed one smaller type.
    fitText();
  }

private:
  // The width the line edit draws its text in, less its 2 px on each side and the cursor's pixel.
  int textRoom() const {
    // Asks the style for the contents rectangle instead of using width(), so a frame or padding
    // from the style is taken off as well. With contents 200 px wide and no text margins, 200 - 4
    // - 1 leaves 195 px for the text.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    return contents.width() - 2 * 2 - 1;
  }

  void fitText() {
    // Zero means fitTextInto was never called, as for the id field, whose resize events also end
    // up here.
    if (m_leastPixels <= 0) return;
    const int room = textRoom();
    QFont fitted = font();
    // Tries sizes from the full one downwards and stops at the first that fits; from 22 to 10 that
    // is at most 13 tries. If even the least size is too wide, the loop runs out with that size
    // still set in `fitted`, and the text is shown at it. Starting at the full size, not the
    // current one, lets a shorter text grow again.
    for (int pixels = m_fullPixels; pixels >= m_leastPixels; --pixels) {
      fitted.setPixelSize(pixels);
      const QFontMetricsF metrics(fitted);
      // The font's widest overhangs count, as in QLineEdit's own test of a text that fits: else it scrolls.
      const qreal overhang = std::max(0.0, -metrics.minLeftBearing()) + std::max(0.0, -metrics.minRightBearing());
      // Rounded up, as the advance is fractional and the room whole pixels: 194.3 counts as 195
      // and still fits a room of 195, while 195.2 counts as 196 and does not.
      if (std::ceil(metrics.horizontalAdvance(text()) + overhang) <= room) break;
    }
    // Setting an unchanged font would only cause needless layout work, as this runs on each resize
    // and text change.
    if (fitted.pixelSize() != font().pixelSize()) setFont(fitted);
  }

  std::function<void()> m_onDoubleClick;
  int m_fullPixels = 0;
  int m_leastPixels = 0;
};

// name() yields #rrggbb, so an alpha part of the accent colour would not reach the style sheet.
QWidget* homeAccentBar(QWidget* parent) {
  auto* bar = new QFrame(parent);
  bar->setFixedWidth(kAccentBarWidth);
  bar->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(theme_colors::accent).name()));
  return bar;
}

// `onClick` must be callable, as it is run without a test. It is owned by the connection, whose
// context is the button itself, so it goes when the button does; what it captures has to live that
// long or be guarded, as some callers do with a QPointer.
QToolButton* homeIconButton(const QString& glyph, const QString& tooltip, std::function<void()> onClick, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(glyph);
  button->setToolTip(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  QObject::connect(button, &QToolButton::clicked, button, [onClick = std::move(onClick)] { onClick(); });
  return button;
}

// A card of the left column, inset from the pane's sides. Its least width (a button's, a row of
// links) may pass the pane's room once a scroll bar takes its share: it is measured at the width
// it is given, so that its wrapped texts get the height they take there.
QWidget* insetCard(QWidget* card, QMargins margins) {
  // Made without a parent: the layout below takes `card` as a child of the inset, and the caller's
  // layout adopts the inset in turn.
  auto* inset = new QWidget;
  inset->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QHBoxLayout(inset);
  layout->setContentsMargins(margins);
  layout->addWidget(card);
  return inset;
}

void copyWithToast(AppContext& app, const QString& text) {
  QApplication::clipboard()->setText(text);
  showToast(app, translate(app, QStringLiteral("Copied")));
}

} // namespace

// The first match wins, in the order update, error, install, upgrade, quit; without a match the
// card keeps its initial state. So an incoming-only build that is not installed, but may be, gets
// the install card and not the quit button. It reads nothing but its arguments, which lets the
// choice be checked without a window.
HelpCard chooseHelpCard(const HelpCardInputs& in, const std::function<QString(const QString&)>& tr) {
  HelpCard card;
  // An empty prefix, as helpCardInputs leaves it when the core fails early, does not contain the
  // word, so no update card comes up then.
  if (!in.customClient && !in.updateUrl.isEmpty() && !in.updateCardClosed && in.uriPrefix.contains(QLatin1String("tavrisol"))) {
    card.kind = HelpCard::Kind::update;
    card.title = tr(QStringLiteral("Status"));
    // The app name becomes part of the translation key, and the version is joined on after
    // translating: name X and version 1.2.3 look up "new-version-of-{X}-tip" and add " (1.2.3)."
    // to the result.
    card.text = tr(QStringLiteral("new-version-of-{%1}-tip").arg(in.appName)) + QStringLiteral(" (") + in.newVersion +
                QStringLiteral(").");
    card.button = tr(in.installed ? QStringLiteral("Update") : QStringLiteral("Download"));
    card.closeButton = true;
    // Kept for the click: runHelpCardAction takes the update flow when this is true and opens the
    // download page otherwise, in step with the button's two labels.
    card.viaUpdateFlow = in.installed;
    if (in.installed) {
      card.help = tr(QStringLiteral("Changelog"));
      card.link = releaseNotesUrl(in.newVersion);
    }
    return card;
  }
  // An error hides the install, upgrade and quit cards below. It gets neither title nor button, so
  // the card is drawn as text alone.
  if (!in.lastError.isEmpty()) {
    card.kind = HelpCard::Kind::error;
    card.text = tr(in.lastError);
    return card;
  }
  if (!in.disableInstallation) {
    if (!in.installed) {
      card.kind = HelpCard::Kind::install;
      // An outgoing-only build gets the button without the explaining text.
      if (!in.outgoingOnly) card.text = tr(QStringLiteral("install_tip"));
      card.button = tr(QStringLiteral("Install"));
      return card;
    }
    if (in.installedLowerVersion) {
      card.kind = HelpCard::Kind::upgrade;
      card.title = tr(QStringLiteral("Status"));
      card.text = tr(QStringLiteral("Your installation is lower version."));
      card.button = tr(QStringLiteral("Click to upgrade"));
      return card;
    }
  }
  // Reached when nothing more urgent applies, including when installation is disabled. No text is
  // set, as buildHelpCards draws this kind as a bare button.
  if (in.incomingOnly) {
    card.kind = HelpCard::Kind::quit;
    card.button = tr(QStringLiteral("Quit"));
  }
  return card;
}

// A plain version such as 1.4.2 passes unchanged, while "1.4/2?x" turns into "1.4%2F2%3Fx" and
// stays one path segment.
QUrl releaseNotesUrl(const QString& version) {
  // One segment whatever the text holds: a "/" or "?" in it cannot lead elsewhere.
  return QUrl(QString::fromLatin1(kReleaseNotesBase) + QString::fromLatin1(QUrl::toPercentEncoding(version)),
              QUrl::StrictMode);
}

QUrl downloadPageUrl() { return QUrl(QString::fromLatin1(kDownloadPage)); }

// The clock is read from `m_options`, since `options` has been moved from by then. A missing clock
// is replaced for the page's own timer only; the panes are handed the option as it came.
DesktopHomePage::DesktopHomePage(AppContext& app, FFI& ffi, Options options, QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(ffi), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : std::make_shared<QtSessionClock>()) {
  setObjectName(QStringLiteral("DesktopHomePage"));
  // Before either pane: the status line looks the flag up when it is made.
  m_stopService = std::make_shared<Rx<bool>>(false);
  // The stored value is the shared pointer itself, so that the destructor can tell by comparing
  // pointers whether the entry is still this page's.
  app.container().put(std::make_shared<std::shared_ptr<Rx<bool>>>(m_stopService), kStopServiceTag);
  m_incomingOnly = tabbar::isIncomingOnlyBuild(app);
  try {
    // If the core throws, the page is built with the value the member already has.
    m_outgoingOnly = core(app).isOutgoingOnly();
  } catch (const std::exception& e) {
    qCDebug(lcHomePage) << "isOutgoingOnly failed:" << e.what();
  }

  auto* row = new QWidget;
  // keepWindowLargeEnough finds this layout again through the right pane's parent and reads the
  // page's least size from it, so the right pane has to stay a direct child of `row`.
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(0);

  m_leftPane = new QWidget(row);
  m_leftPane->setObjectName(QStringLiteral("homeLeftPane"));
  m_leftPane->setFixedWidth(m_incomingOnly ? kIncomingOnlyLeftPaneWidth : kLeftPaneWidth);
  m_leftPane->setAutoFillBackground(true);
  m_leftPane->setBackgroundRole(QPalette::Window);
  auto* leftLayout = new QVBoxLayout(m_leftPane);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(0);
  m_leftScroll = new QScrollArea(m_leftPane);
  m_leftScroll->setWidgetResizable(true);
  m_leftScroll->setFrameShape(QFrame::NoFrame);
  m_leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* scrolled = new QWidget;
  // As wide as the view, never wider: a low window's scroll bar narrows the column instead of
  // running over the cards' right edges.
  scrolled->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* scrolledLayout = new QVBoxLayout(scrolled);
  scrolledLayout->setContentsMargins(0, 0, 0, 0);
  scrolledLayout->setSpacing(0);
  if (m_incomingOnly) {
    // Without a right pane, the status line has its place here, under the column. A change in it
    // can alter the height, so the window is fitted again while the home page is the one in front.
    scrolledLayout->addWidget(buildThemeDivider(app, Qt::Horizontal, scrolled));
    scrolledLayout->addWidget(new OnlineStatusWidget(
        app, [this] { if (isInHomePage(m_app)) scheduleWindowFit(); }, m_options.clock, scrolled));
  }
  // Takes up the spare height so the contents stay at the top. rebuildLeftPane inserts its column
  // at index 0, thus above the status line and this stretch.
  scrolledLayout->addStretch(1);
  m_leftScroll->setWidget(scrolled);
  leftLayout->addWidget(m_leftScroll);
  // The id board, with its own way into the settings, is left out in this mode. This button sits
  // outside the scroll area and so stays in view at the pane's foot.
  if (m_outgoingOnly) {
    auto* settings = homeIconButton(QStringLiteral("\u2699"), translate(app, QStringLiteral("Settings")), [this] {
      switchSettingsTo(settingsTabKeys(m_app).first());
    }, m_leftPane);
    settings->setObjectName(QStringLiteral("outgoingOnlySettings"));
    leftLayout->addWidget(settings, 0, Qt::AlignLeft | Qt::AlignBottom);
  }
  rowLayout->addWidget(m_leftPane);

  if (!m_incomingOnly) {
    rowLayout->addWidget(buildThemeDivider(app, Qt::Vertical, row));
    m_rightPane = new ConnectionPage(app, ffi, {.clock = m_options.clock}, row);
    // Narrower or lower, the connect card cuts its button and the tab icons run under the search.
    m_rightPane->setMinimumSize(kRightPaneMinWidth, kMinHeight);
    rowLayout->addWidget(m_rightPane, 1);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(buildRemoteBlock(app, m_block, row, true));
  // Back at the front, the block is checked again: the remote side may have moved the pointer last.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    AppContext* context = &m_app;
    // The check is a coroutine that may still be running when the page is gone, so its predicate
    // holds the app context and not `this`.
    startDetached(shouldBeBlocked(m_app, m_block, this, [context] { return canBeBlocked(*context); }), lcHomePage(),
                  "checking the page's block");
  });

  // Needs the scroll area's layout and both mode flags from above. It comes before the
  // subscriptions, so the first column is in place when a change arrives.
  rebuildLeftPane();
  connect(&ffi.serverModel(), &ServerModel::changed, this, [this] { rebuildLeftPane(); });
  app.stateGlobal().updateUrl.subscribe(this, [this](const QString&) { rebuildLeftPane(); });

  m_pollTimer = m_clock->makeTimer();
  // A delay of zero lets the first poll start from the event loop, after the constructor has
  // finished.
  scheduleNextPoll(std::chrono::milliseconds(0));
  if (m_incomingOnly) QTimer::singleShot(0, this, [this] { updateWindowSize(); });
}

void DesktopHomePage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once the window has laid the page out under its tab strip.
  QTimer::singleShot(0, this, [this] { keepWindowLargeEnough(); });
}

// Raises the window's minimum size to what the page needs plus what surrounds it. An existing
// larger minimum stays and the maximum is not passed.
void DesktopHomePage::keepWindowLargeEnough() {
  QWidget* top = window();
  // The incoming-only window has a size of its own (updateWindowSize).
  if (m_incomingOnly || !m_rightPane || top == this || !isVisible()) return;
  // A window held at a fixed size (setResizable(false)) keeps it.
  if (top->minimumSize() == top->maximumSize()) return;
  // What the window has around the page, such as its tab strip. A page of 990x660 in a window of
  // 1000x700 leaves 10x40.
  const QPoint at = mapTo(top, QPoint(0, 0));
  const QSize around(top->width() - width(), top->height() - height());
  // The space around the page includes the offset to its top left corner, so it cannot be less
  // than that offset once the layout is done. A page at (5, 35) needs at least 5x35 around it;
  // less means the geometry is still old.
  if (at.x() < 0 || at.y() < 0 || around.width() < at.x() || around.height() < at.y()) return; // not laid out yet
  // The row of the left pane, the divider and the connection side, at their least sizes.
  QLayout* row = m_rightPane->parentWidget() ? m_rightPane->parentWidget()->layout() : nullptr;
  if (!row) return;
  const QSize page = row->minimumSize();
  // With 10x40 around the page and a row that needs 800x500, the window may not go below 810x540.
  top->setMinimumSize(top->minimumSize().expandedTo(page + around).boundedTo(top->maximumSize()));
}

DesktopHomePage::~DesktopHomePage() {
  // Only this page's flag: a newer page may have registered its own.
  auto* registered = m_app.container().tryFind<std::shared_ptr<Rx<bool>>>(kStopServiceTag);
  if (registered && *registered == m_stopService) m_app.container().remove<std::shared_ptr<Rx<bool>>>(kStopServiceTag);
}

void DesktopHomePage::scheduleNextPoll(std::chrono::milliseconds delay) {
  // A slow run does not hold the next one back: each step writes only what changed.
  m_pollTimer->start(delay, [this] {
    // Rearmed before the poll starts, so the interval counts from firing to firing, and a poll
    // that fails does not end the series.
    scheduleNextPoll(kPollInterval);
    startDetached(poll(), lcHomePage(), "the home page's poll");
  });
}

// The page can be destroyed during any of the awaits, so `self` is tested after each one before a
// member is touched. An exception from one step ends this run; the steps after it get their turn
// at the next poll.
QCoro::Task<void> DesktopHomePage::poll() {
  QPointer<DesktopHomePage> self(this);
  AppContext* app = &m_app;
  co_await m_ffi.serverModel().fetchID();
  if (!self) co_return;
  const QString error = co_await core(*app).mainGetError();
  if (!self) co_return;
  // Without this comparison every poll would replace the column and drop a selection made in its
  // fields. The member is set first because the rebuild reads it through helpCardInputs.
  if (error != m_lastError) {
    m_lastError = error;
    rebuildLeftPane();
  }
  const bool stopped = co_await mainGetBoolOption(*app, QStringLiteral("stop-service"));
  if (!self) co_return;
  if (stopped != m_stopService->value()) {
    // Set before the rebuild, so holders of the shared flag and the new column agree on the value.
    m_stopService->set(stopped);
    rebuildLeftPane();
  }
}

// Makes a complete new column, then exchanges it for the old one. Nothing held in the widgets
// survives, so state that must last, like m_updateCardClosed, belongs to the page.
void DesktopHomePage::rebuildLeftPane() {
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("homeLeftColumn"));
  // Its texts are wrapped, and its height measured, at the width it is given: a least width of its
  // parts above the pane's room (a card's button, a scroll bar's share) had them measured wider
  // than shown, and the lines that did not fit clipped.
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kBoardSpacing);
  fillLeftColumn(layout);
  // The cast relies on the constructor having given the scrolled widget a QVBoxLayout.
  auto* scrolledLayout = static_cast<QVBoxLayout*>(m_leftScroll->widget()->layout());
  if (m_leftColumn) {
    // replaceWidget hands back the old layout item, which the caller owns. Deleting it frees the
    // item, not the widget.
    delete scrolledLayout->replaceWidget(m_leftColumn, column);
    // Later: the update card's close button, inside the old column, may be what asked for this.
    m_leftColumn->hide();
    // Detached at once, so a search by object name under the page finds the new column's widgets
    // and not their predecessors still waiting for deletion.
    m_leftColumn->setParent(nullptr);
    m_leftColumn->deleteLater();
  } else {
    scrolledLayout->insertWidget(0, column);
  }
  m_leftColumn = column;
}

// Fills the column from top to bottom; the order of the calls is the order on screen. Parts that
// may come back null, such as the account card from the options or the help card, are skipped.
void DesktopHomePage::fillLeftColumn(QVBoxLayout* column) {
  AppContext& app = m_app;
  if (!m_outgoingOnly) column->addWidget(buildPresetPasswordWarning(app));
  if (app.buildFlags().isCustomClient())
    if (QWidget* powered = loadPowered(app)) column->addWidget(powered, 0, Qt::AlignHCenter);
  column->addWidget(new Logo(app), 0, Qt::AlignHCenter);
  column->addWidget(buildTip());
  if (!m_outgoingOnly) {
    column->addWidget(buildIDBoard());
    column->addWidget(buildPasswordBoard());
  }
  if (!m_incomingOnly) {
    QWidget* card = m_options.buildAccountCard ? m_options.buildAccountCard(app)
                                               : new BrisenContaCard(app, m_ffi);
    if (card) column->addWidget(insetCard(card, QMargins(12, 8, 12, 0)));
  }
  if (QWidget* card = buildHelpCards(app.stateGlobal().updateUrl())) column->addWidget(insetCard(card, QMargins(12, 8, 12, 8)));
  // New contents may have a new height. The fit is delayed, since this column is not yet in the
  // layout and has no valid size.
  if (m_incomingOnly && isInHomePage(app)) scheduleWindowFit();
}

// An outgoing-only build has no desktop to offer, so the title is dropped and another tip text is
// used.
QWidget* DesktopHomePage::buildTip() {
  auto* tip = new QWidget;
  tip->setObjectName(QStringLiteral("homeTip"));
  auto* layout = new QVBoxLayout(tip);
  mirrorMarginsWithLayoutDirection(layout, tip, QMargins(20, 0, 16, 0));
  const ThemeData theme = MyTheme::of(m_app);
  if (!m_outgoingOnly) {
    auto* title = new QLabel(translate(m_app, QStringLiteral("Your Desktop")), tip);
    title->setObjectName(QStringLiteral("homeTitle"));
    alignToLayoutStart(title);
    QFont font = title->font();
    font.setPixelSize(theme.text.titleLarge.pixelSize);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    layout->addWidget(title);
  }
  auto* text = new QLabel(translate(m_app, m_outgoingOnly ? QStringLiteral("outgoing_only_desk_tip") : QStringLiteral("desk_tip")), tip);
  text->setObjectName(QStringLiteral("homeTipText"));
  alignToLayoutStart(text);
  text->setWordWrap(true);
  QFont small = text->font();
  small.setPixelSize(theme.text.bodySmall.pixelSize);
  text->setFont(small);
  layout->addWidget(text);
  return tip;
}

// Shows the id as the server model has it at this moment; a later id appears with the next
// rebuild.
QWidget* DesktopHomePage::buildIDBoard() {
  AppContext& app = m_app;
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("idBoard"));
  auto* row = new QHBoxLayout(board);
  row->setContentsMargins(11, 0, 8, 0);
  row->addWidget(homeAccentBar(board));
  auto* column = new QVBoxLayout;
  mirrorMarginsWithLayoutDirection(column, board, QMargins(6, 0, 0, 0));
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(translate(app, QStringLiteral("ID")), board));
  header->addStretch(1);
  auto* settings = homeIconButton(QStringLiteral("\u22EE"), translate(app, QStringLiteral("Settings")),
                                  [self = QPointer<DesktopHomePage>(this)] {
                                    // An open Settings tab is only selected, keeping its page.
                                    if (self) self->openSettings(QLatin1String(DesktopTabPage::kGeneralSettings));
                                  }, board);
  settings->setObjectName(QStringLiteral("idBoardSettings"));
  header->addWidget(settings);
  column->addLayout(header);
  const QString shown = m_ffi.serverModel().serverId();
  auto* field = new HomeCopyField(shown, board);
  field->setObjectName(QStringLiteral("ownIdField"));
  QFont big = field->font();
  big.setPixelSize(kIdFontSize);
  field->setFont(big);
  // The field can be captured as a bare pointer because the action is stored in that same field.
  // The text is read at the click.
  field->setOnDoubleClick([&app, field] { copyWithToast(app, field->text()); });
  column->addWidget(field);
  row->addLayout(column, 1);
  return board;
}

QWidget* DesktopHomePage::buildPasswordBoard() {
  AppContext& app = m_app;
  auto* board = new QWidget;
  board->setObjectName(QStringLiteral("passwordBoard"));
  ServerModel& server = m_ffi.serverModel();
  const QString password = server.passwordField();
  const QString approveMode = server.approveMode;
  const QString method = server.verificationMethod();
  // Approval by click rules the one-time password out whatever the method is, and so does the
  // permanent password alone. In either case the field still shows the model's text, but copying
  // and the refresh button are left out.
  const bool oneTime = approveMode != QLatin1String("click") && method != QLatin1String("use-permanent-password");
  // Stays false if the core throws, which keeps the edit button on the board.
  bool settingsDisabled = false;
  try {
    settingsDisabled = core(app).isDisableSettings();
  } catch (const std::exception& e) {
    qCDebug(lcHomePage) << "isDisableSettings failed:" << e.what();
  }
  auto* row = new QHBoxLayout(board);
  row->setContentsMargins(11, 0, 8, 0);
  row->addWidget(homeAccentBar(board));
  auto* column = new QVBoxLayout;
  mirrorMarginsWithLayoutDirection(column, board, QMargins(6, 0, 0, 0));
  auto* label = new QLabel(translate(app, QStringLiteral("One-time Password")), board);
  label->setObjectName(QStringLiteral("passwordLabel"));
  alignToLayoutStart(label);
  column->addWidget(label);
  auto* fieldRow = new QHBoxLayout;
  auto* field = new HomeCopyField(password, board);
  field->setObjectName(QStringLiteral("passwordField"));
  QFont big = field->font();
  big.setPixelSize(kIdFontSize);
  field->setFont(big);
  // A password read out from a field scrolled to its end would be wrong.
  field->fitTextInto(kPasswordLeastFontSize);
  // A fixed password or a click to approve is nothing to hand on.
  if (oneTime) field->setOnDoubleClick([&app, field] { copyWithToast(app, field->text()); });
  fieldRow->addWidget(field, 1);
  if (oneTime) {
    auto* refreshGlyph = new QLabel(QStringLiteral("\u21BB"));
    refreshGlyph->setAlignment(Qt::AlignCenter);
    refreshGlyph->setFixedSize(kIconButtonSize, kIconButtonSize);
    refreshGlyph->setToolTip(translate(app, QStringLiteral("Refresh Password")));
    auto* refresh = new AnimatedRotationWidget(refreshGlyph, [context = QPointer<AppContext>(&app)] {
      // The new password comes back through the server model's own refresh.
      if (context)
        startDetached(core(*context).mainUpdateTemporaryPassword(), lcHomePage(), "mainUpdateTemporaryPassword");
    }, {}, board);
    refresh->setObjectName(QStringLiteral("refreshPassword"));
    refresh->setFixedSize(kIconButtonSize, kIconButtonSize);
    refresh->setToolTip(translate(app, QStringLiteral("Refresh Password")));
    fieldRow->addWidget(refresh);
  }
  if (!settingsDisabled) {
    auto* edit = homeIconButton(QStringLiteral("\u270E"), translate(app, QStringLiteral("Change Password")),
                                [self = QPointer<DesktopHomePage>(this)] {
                                  if (self) self->switchSettingsTo(SettingsTabKey::safety);
                                }, board);
    edit->setObjectName(QStringLiteral("changePassword"));
    fieldRow->addWidget(edit);
  }
  column->addLayout(fieldRow);
  row->addLayout(column, 1);
  return board;
}

// The page's own facts are set outside the try block, so they hold even if the core fails. When a
// call inside throws, the facts read before it stand and the rest keep their defaults.
HelpCardInputs DesktopHomePage::helpCardInputs(const QString& updateUrl) {
  HelpCardInputs in;
  in.customClient = m_app.buildFlags().isCustomClient();
  in.incomingOnly = m_incomingOnly;
  in.outgoingOnly = m_outgoingOnly;
  in.updateCardClosed = m_updateCardClosed;
  in.updateUrl = updateUrl;
  in.lastError = m_lastError;
  try {
    TavrisolImpl& bridge = core(m_app);
    in.uriPrefix = bridge.mainUriPrefixSync();
    in.disableInstallation = bridge.isDisableInstallation();
    in.installed = bridge.mainIsInstalled();
    in.installedLowerVersion = in.installed && bridge.mainIsInstalledLowerVersion();
    // Name and version are read by the update branch of chooseHelpCard and nowhere else, so they
    // are not asked for when that branch is ruled out.
    if (!in.customClient && !updateUrl.isEmpty()) {
      in.appName = bridge.mainGetAppNameSync();
      in.newVersion = bridge.mainGetNewVersion();
    }
  } catch (const std::exception& e) {
    qCDebug(lcHomePage) << "the help card's facts from the core failed:" << e.what();
  }
  return in;
}

// Also stores the choice in m_helpCard, from which runHelpCardAction later takes the way to
// update. Returns null when there is nothing to show, and the caller then adds nothing.
QWidget* DesktopHomePage::buildHelpCards(const QString& updateUrl) {
  m_helpCard = chooseHelpCard(helpCardInputs(updateUrl), [this](const QString& text) { return translate(m_app, text); });
  if (m_helpCard.kind == HelpCard::Kind::none) return nullptr;
  if (m_helpCard.kind == HelpCard::Kind::quit) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 16, 0);
    layout->addStretch(1);
    auto* quit = new QPushButton(m_helpCard.button, holder);
    quit->setObjectName(QStringLiteral("quitButton"));
    MyTheme::setButtonKind(*quit, ButtonKind::outlined);
    connect(quit, &QPushButton::clicked, this, [this] { runHelpCardAction(HelpCard::Kind::quit, QString()); });
    layout->addWidget(quit);
    return holder;
  }
  return buildInstallCard(m_helpCard);
}

QWidget* DesktopHomePage::buildInstallCard(const HelpCard& card) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("helpCard"));
  QString hide;
  try {
    hide = core(m_app).mainGetBuildinOption(QStringLiteral("hide-help-cards"));
  } catch (const std::exception& e) {
    qCDebug(lcHomePage) << "hide-help-cards failed:" << e.what();
  }
  // Returns the box without contents and marked by a property, not null, so the caller places it
  // like any other card. The quit button does not pass through here and is unaffected. If the
  // option cannot be read, the card is shown.
  if (hide == QLatin1String("Y")) {
    box->setProperty("empty", true);
    return box;
  }
  box->setAttribute(Qt::WA_StyledBackground, true);
  const QColor from = QColor::fromRgba(theme_colors::accent);
  const QColor to = MyTheme::of(m_app).colorScheme.primary;
  // The id selector matches the object name set above and keeps the gradient off the children. The
  // first arg fills %1, the pair then fills %2 and %3.
  box->setStyleSheet(QStringLiteral("#helpCard { border-radius: %1px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                    "stop:0 %2, stop:1 %3); } #helpCard QLabel { color: white; }")
                         .arg(kCardRadius)
                         .arg(from.name(), to.lighter(130).name()));
  auto* outer = new QVBoxLayout(box);
  // The button's 150 fits between the card's sides.
  outer->setContentsMargins(12, 12, 12, 12);
  if (card.closeButton) {
    auto* close = homeIconButton(QStringLiteral("\u2715"), QString(), [this] {
      // Kept on the page and not in the card, so the rebuild that follows, and later ones, leave
      // the update card out and go on to the next fitting kind.
      m_updateCardClosed = true;
      rebuildLeftPane();
    }, box);
    close->setObjectName(QStringLiteral("closeHelpCard"));
    outer->addWidget(close, 0, Qt::AlignRight);
  }
  if (!card.title.isEmpty()) {
    auto* title = new QLabel(card.title, box);
    title->setObjectName(QStringLiteral("helpCardTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title);
  }
  if (!card.text.isEmpty()) {
    auto* text = new QLabel(card.text, box);
    text->setObjectName(QStringLiteral("helpCardText"));
    text->setWordWrap(true);
    outer->addWidget(text);
  }
  if (!card.button.isEmpty()) {
    // Copied for the click handler: `card` refers to m_helpCard, which the next rebuild
    // overwrites.
    const HelpCard::Kind kind = card.kind;
    const QString url = m_app.stateGlobal().updateUrl();
    auto* button = new FixedWidthButton(m_app, card.button, [this, kind, url] { runHelpCardAction(kind, url); }, box);
    button->setObjectName(QStringLiteral("helpCardButton"));
    outer->addWidget(button, 0, Qt::AlignHCenter);
  }
  if (!card.help.isEmpty()) {
    // The label holds rich text, so address and caption are escaped; a quote in the address would
    // otherwise end the href attribute early.
    auto* help = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: white; text-decoration: underline;\">%2</a>")
                                .arg(card.link.toString(QUrl::FullyEncoded).toHtmlEscaped(), card.help.toHtmlEscaped()),
                            box);
    help->setObjectName(QStringLiteral("helpCardHelp"));
    help->setAlignment(Qt::AlignCenter);
    const QUrl link = card.link;
    // The label does not open links itself. The click goes through openUrl, and with it through
    // the handler from the options if one is set.
    connect(help, &QLabel::linkActivated, this, [this, link] { openUrl(link); });
    outer->addWidget(help);
  }
  return box;
}

void DesktopHomePage::runHelpCardAction(HelpCard::Kind kind, const QString& updateUrl) {
  AppContext& app = m_app;
  switch (kind) {
  case HelpCard::Kind::update:
    // Three ways: the download page if the program is not installed, else the handler from the
    // options, else the built-in update coroutine.
    if (!m_helpCard.viaUpdateFlow) openUrl(downloadPageUrl());
    else if (m_options.handleUpdate) m_options.handleUpdate(updateUrl);
    else startDetached(handleUpdate(m_app, m_ffi, updateUrl), lcHomePage(), "updating the program");
    return;
  case HelpCard::Kind::install:
  case HelpCard::Kind::upgrade:
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine's frame. Captures would belong to the temporary lambda object and be gone after
    // the first suspension. It also does without the page, which may be destroyed while the
    // windows close.
    startDetached(
        [](AppContext* app, bool install) -> QCoro::Task<void> {
          co_await app->tavriSolWinManager().closeAllSubWindows();
          if (install) core(*app).mainGotoInstall();
          else core(*app).mainUpdateMe();
        }(&app, kind == HelpCard::Kind::install),
        lcHomePage(), kind == HelpCard::Kind::install ? "starting the installation" : "upgrading the installation");
    return;
  case HelpCard::Kind::quit:
    // Through the window's own close, so the runner's loop returns 0 once the core's threads are
    // told, rather than ending the process from under them.
    startDetached(
        [](AppContext* app) -> QCoro::Task<void> {
          co_await app->tavriSolWinManager().closeAllSubWindows();
          // Comes before close(), so that the window's guard against closing is off when the close
          // is asked for.
          co_await app->windowManager().setPreventClose(false);
          co_await app->windowManager().close();
        }(&app),
        lcHomePage(), "quitting");
    return;
  // These kinds have no button and so nothing to run. They are listed instead of a default, which
  // lets the compiler warn when a new kind is not handled.
  case HelpCard::Kind::error:
  case HelpCard::Kind::none:
    return;
  }
}

void DesktopHomePage::openUrl(const QUrl& url) {
  // A handler in the options replaces the launch entirely; without one, a failed launch is logged
  // and has no further effect.
  if (m_options.openUrl) m_options.openUrl(url);
  else if (!launchUrl(m_app, url)) qCDebug(lcHomePage) << "could not open" << url;
}

void DesktopHomePage::openSettings(const QString& initialPage) {
  DesktopTabPage::onAddSetting(m_app, m_ffi, m_options.settingTiming, initialPage);
}

// Asks for a particular tab by key, where openSettings leaves an already open settings tab on its
// page.
void DesktopHomePage::switchSettingsTo(SettingsTabKey key) {
  DesktopSettingPage::switch2page(m_app, m_ffi, m_options.settingTiming, key);
}

// Several calls may queue several fits; updateWindowSize returns early when the size is the one it
// last asked for, so the extra ones do nothing. The page is the timer's context, so a pending fit
// is dropped with it.
void DesktopHomePage::scheduleWindowFit() {
  QTimer::singleShot(kWindowFitDelay, this, [this] { updateWindowSize(); });
}

void DesktopHomePage::updateWindowSize() {
  if (!m_leftColumn || !m_leftScroll->widget()) return;
  // The whole scrolled content, status line included, not just m_leftColumn, since the window has
  // to hold both.
  QWidget* column = m_leftScroll->widget();
  if (!column->isVisible()) return; // not laid out yet
  const QSize size(m_leftPane->width(), column->sizeHint().height());
  if (size == m_incomingOnlyHomeSize) return;
  // Remembered before the resize is requested, so a fit that comes in while the request is still
  // running does not repeat it.
  m_incomingOnlyHomeSize = size;
  // The difference between the full and the bare home size is what the frame adds. If these were
  // 300x480 and 280x450, the frame is 20x30, and contents of 280x430 ask for a window of 300x460.
  const QSize frame = getIncomingOnlyHomeSize() - imcomingOnlyHomeSize; // the room of the window's frame
  startDetached(m_app.windowManager().setSize(size + frame), lcHomePage(), "fitting the incoming-only window");
}

#include "moc_desktop_home_page.cpp"

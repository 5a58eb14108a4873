/*
 * Decides which settings tabs a build shows and runs the page that shows them. A tap in the left
 * list goes through selectTab to showPage, which fills the tab's slot in a stack and then sets the
 * shared selected tab, and the list entries repaint from that value. A second stack around this
 * holds pages pushed over the settings. The page registers its selected tab and a controller in
 * the app's container, which is how the static switch2page reaches an open page. A repeating timer
 * asks whether the page can be blocked; that answer and the count of video connections drive the
 * dimmed, input-free state.
 */
#include "desktop/pages/desktop_setting_page.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/layout_direction.h"
#include "consts_option_keys.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/pages/desktop_tab_page.h"
#include "desktop/pages/setting_tabs.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/session_clock.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

Q_LOGGING_CATEGORY(lcSettingPage, "brisen.settings.page")

namespace {

// The order has to match the enumerators' values: settingsTabName indexes this table with the key
// and settingsTabKeyFromName casts the index back, so index 2, "network", stands for
// SettingsTabKey(2). A new key needs an entry here, or the lookup runs past the end.
constexpr const char* kTabNames[] = {"general", "safety", "network", "display", "account", "printer", "about"};

struct SettingsTabInfo {
  // The untranslated text; the list entry passes it through translate.
  const char* label;
  const char* asset; // "assets/<asset>.svg" when selected, "assets/<asset>_outlined.svg" otherwise
};

SettingsTabInfo tabInfoOf(SettingsTabKey key) {
  switch (key) {
  case SettingsTabKey::general: return {"General", "settings_general"};
  case SettingsTabKey::safety: return {"Security", "settings_safety"};
  case SettingsTabKey::network: return {"Network", "settings_network"};
  case SettingsTabKey::display: return {"Display", "settings_display"};
  case SettingsTabKey::account: return {"Account", "settings_account"};
  case SettingsTabKey::printer: return {"Printer", "settings_printer"};
  case SettingsTabKey::about: return {"About", "settings_about"};
  }
  // Reached only by a value that is none of the keys above. Leaving out a default case lets the
  // compiler warn when a new key is not handled.
  return {"", ""};
}

// The pages kept alive once built: their unlocked state survives a change of tab.
bool keepsItsPage(SettingsTabKey key) { return key == SettingsTabKey::safety || key == SettingsTabKey::network; }

// One entry of the left list: a bar at its left edge, the icon and the label; a tap selects it.
class SettingsTabEntry : public QWidget {
public:
  SettingsTabEntry(AppContext& app, SettingsTabKey key, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), m_app(app), m_key(key), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("tabEntry:") + settingsTabName(key));
    setFixedHeight(50);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_bar = new QWidget(this);
    m_bar->setFixedWidth(4);
    row->addWidget(m_bar);
    row->addSpacing(20);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("tabIcon"));
    m_icon->setFixedWidth(24);
    row->addWidget(m_icon);
    row->addSpacing(10);
    m_label = new QLabel(translate(app, QString::fromLatin1(tabInfoOf(key).label)), this);
    m_label->setObjectName(QStringLiteral("tabLabel"));
    alignToLayoutStart(m_label);
    row->addWidget(m_label, 1);
    // The icon is tinted once: it is tinted again when the theme switches.
    MyTheme::followTheme(app, this, [this](const ThemeData& theme) { paint(theme); });
  }
  // Called for the entries whenever the selected tab changes, so both the one losing the selection
  // and the one gaining it are repainted.
  void setSelected(bool selected) {
    m_selected = selected;
    paint(MyTheme::of(m_app));
  }
  SettingsTabKey key() const { return m_key; }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
    QWidget::mouseReleaseEvent(event);
  }

private:
  // Draws the entry from m_selected and the theme. For the general tab, selected gives
  // "assets/settings_general.svg" in the primary colour, otherwise
  // "assets/settings_general_outlined.svg" in the window's text colour. An empty style sheet takes
  // the accent off the bar and the label again.
  void paint(const ThemeData& theme) {
    const SettingsTabInfo info = tabInfoOf(m_key);
    const QColor accent = theme.colorScheme.primary;
    m_bar->setStyleSheet(m_selected ? QStringLiteral("background: %1;").arg(accent.name()) : QString());
    const QColor ink = m_selected ? accent : theme.palette().color(QPalette::WindowText);
    const QString asset = QStringLiteral("assets/%1%2.svg").arg(QLatin1String(info.asset), m_selected ? QString() : QStringLiteral("_outlined"));
    m_icon->setPixmap(tintedAssetPixmap(asset, ink, 20, devicePixelRatioF()));
    // A pixmap does not tell which file it came from, so the path is kept beside it.
    m_icon->setProperty("asset", asset);
    m_label->setStyleSheet(m_selected ? QStringLiteral("color: %1;").arg(accent.name()) : QString());
  }

  AppContext& m_app;
  SettingsTabKey m_key;
  bool m_selected = false;
  std::function<void()> m_onTap;
  QWidget* m_bar = nullptr;
  QLabel* m_icon = nullptr;
  QLabel* m_label = nullptr;
};

// A failed read gives an empty string, which settingsTabKeysFor treats like an option that is not
// set: the tab stays in the list.
QString buildinOf(AppContext& app, const QString& key) {
  try {
    return core(app).mainGetBuildinOption(key);
  } catch (const std::exception& e) {
    qCDebug(lcSettingPage).noquote() << "reading the built-in option" << key << "failed:" << e.what();
    return {};
  }
}

} // namespace

// No bounds check: the key must have an entry in kTabNames.
QString settingsTabName(SettingsTabKey key) { return QString::fromLatin1(kTabNames[int(key)]); }
QString toString(SettingsTabKey key) { return QStringLiteral("SettingsTabKey.") + settingsTabName(key); }

// The match is exact and case-sensitive: "network" is found, "Network" gives nullopt.
std::optional<SettingsTabKey> settingsTabKeyFromName(const QString& name) {
  for (int i = 0; i < int(std::size(kTabNames)); ++i)
    if (name == QLatin1String(kTabNames[i])) return SettingsTabKey(i);
  return std::nullopt;
}

// The order of the checks is the order of the list. An incoming-only build with accounts disabled
// and no hide options gets general, safety, network, printer, about; disableSettings alone leaves
// general, display, account, about. About is added without a condition, so the list is not empty.
QList<SettingsTabKey> settingsTabKeysFor(const SettingsBuild& build) {
  // A built-in option counts only when it is exactly "Y".
  const auto set = [&](const char* key) {
    // With no reader function given, no option counts as set.
    return build.buildinOption && build.buildinOption(QString::fromLatin1(key)) == QLatin1String("Y");
  };
  QList<SettingsTabKey> keys;
  if (!set(opt::hideGeneralSettings)) keys << SettingsTabKey::general;
  if (!build.outgoingOnly && !build.disableSettings && !set(opt::hideSecuritySettings)) keys << SettingsTabKey::safety;
  if (!build.disableSettings && !set(opt::hideNetworkSettings)) keys << SettingsTabKey::network;
  if (!build.incomingOnly) keys << SettingsTabKey::display;
  if (!build.disableAccount) keys << SettingsTabKey::account;
  if (!build.disableSettings && !set(opt::hideRemotePrinterSettings)) keys << SettingsTabKey::printer;
  keys << SettingsTabKey::about;
  return keys;
}

// The first call works out the list and stores it in the container; later calls return the stored
// one. The page and switch2page therefore number the tabs alike, which lets an index pass between
// them.
const QList<SettingsTabKey>& settingsTabKeys(AppContext& app) {
  DependencyContainer& container = app.container();
  if (auto* kept = container.tryFind<QList<SettingsTabKey>>(kSettingsTabKeysTag)) return *kept;
  SettingsBuild build;
  try {
    TavrisolImpl& bridge = core(app);
    build.outgoingOnly = bridge.isOutgoingOnly();
    build.incomingOnly = bridge.isIncomingOnly();
    build.disableSettings = bridge.isDisableSettings();
    build.disableAccount = bridge.isDisableAccount();
  } catch (const std::exception& e) {
    // A throw part way keeps the flags already read and leaves the others at their defaults.
    qCWarning(lcSettingPage).noquote() << "reading the build flags failed:" << e.what();
  }
  build.buildinOption = [&app](const QString& key) { return buildinOf(app, key); };
  // Made once per window: a change of the build takes effect in a new process.
  return container.put(std::make_shared<QList<SettingsTabKey>>(settingsTabKeysFor(build)), kSettingsTabKeysTag);
}

// ---- the page

DesktopSettingPage::DesktopSettingPage(AppContext& app, FFI& ffi, SettingsTabKey initialPage, SettingPageTiming timing,
                                       QWidget* parent)
    : QWidget(parent), m_app(app), m_ffi(ffi), m_timing(std::move(timing)), m_keys(settingsTabKeys(app)) {
  setObjectName(QStringLiteral("DesktopSettingPage"));
  setProperty("initialPage", settingsTabName(initialPage));
  // Missing timing parts get real ones here, before anything below copies them or makes a timer.
  if (!m_timing.clock) m_timing.clock = std::make_shared<QtSessionClock>();
  if (!m_timing.wallMs) m_timing.wallMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  // A tab that is hidden in this build gives indexOf -1, which becomes 0: the page then opens on
  // the first tab of the list.
  const int initialIndex = std::max<int>(0, int(m_keys.indexOf(initialPage)));
  // Has to exist before buildTabList, which reads it to mark the first selected entry.
  m_selectedTab = std::make_shared<Rx<SettingsTabKey>>(m_keys.value(initialIndex, SettingsTabKey::about));
  m_controller = std::make_shared<SettingPageController>();
  // The controller captures this page, so the destructor takes it out of the container.
  m_controller->jumpToPage = [this](int index) {
    // A tab asked for from elsewhere shows itself, not a page pushed over it.
    while (pushedPage()) popPage();
    showPage(index);
  };
  app.container().put(m_selectedTab, kTabKeyTag);
  app.container().put(m_controller, kControllerTag);

  m_content = new QWidget;
  m_content->setObjectName(QStringLiteral("settingsContent"));
  auto* row = new QHBoxLayout(m_content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(buildTabList());
  row->addWidget(buildThemeDivider(app, Qt::Vertical, m_content));
  m_stack = new QStackedWidget(m_content);
  m_stack->setObjectName(QStringLiteral("settingsPages"));
  // One empty slot per key, in the same order, so a single index serves m_keys, m_slots and the
  // stack. The tab pages themselves are made by showPage when first needed.
  for (int i = 0; i < m_keys.size(); ++i) {
    auto* slot = new QWidget(m_stack);
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_slots << slot;
    m_stack->addWidget(slot);
  }
  row->addWidget(m_stack, 1);

  // The video block: no input and a dim layer while an incoming session sees this screen.
  m_videoGuard = new PreventMouseKey(false, m_content);
  m_videoMask = new QWidget(m_videoGuard);
  m_videoMask->setObjectName(QStringLiteral("videoBlockMask"));
  // The mask only dims. Mouse events pass through it to the guard beneath, which does the
  // blocking.
  m_videoMask->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_videoMask->setAttribute(Qt::WA_StyledBackground);
  m_videoMask->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 50%);"));
  m_videoMask->hide();

  const std::shared_ptr<SessionClock> clock = m_timing.clock;
  const std::function<qint64()> wallMs = m_timing.wallMs;
  // The nesting is remote block, video guard, content, so either block covers the tab list as well
  // as the tab pages.
  auto* remote = new RemoteBlock(app, m_block, m_videoGuard, false, [context = QPointer<AppContext>(&app)]() {
    return canBeBlocked(*context);
  }, RemoteBlockTiming{wallMs, clock}, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_routes = new QStackedWidget(this);
  m_routes->setObjectName(QStringLiteral("settingsRoutes"));
  // The settings themselves are route 0, which popPage never removes.
  m_routes->addWidget(remote);
  layout->addWidget(m_routes);

  // The video block depends on two values, so a change of either one works it out again.
  m_canBeBlocked.subscribe(this, [this](bool) { followVideoBlock(); });
  app.stateGlobal().videoConnCount.subscribe(this, [this](int) { followVideoBlock(); });
  // Coming back to the foreground runs the remote check at once; other state changes are ignored.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) return;
    startDetached(shouldBeBlocked(m_app, m_block, QPointer<QObject>(this),
                                  [context = QPointer<AppContext>(&m_app)] { return canBeBlocked(*context); },
                                  RemoteBlockTiming{m_timing.wallMs, m_timing.clock}),
                  lcSettingPage(), "checking the remote block");
  });
  m_selectedTab->subscribe(this, [this](SettingsTabKey key) {
    // The layout also holds the closing stretch, which has no widget; the cast then gives null and
    // the item is skipped.
    for (int i = 0; i < m_listLayout->count(); ++i)
      if (auto* entry = dynamic_cast<SettingsTabEntry*>(m_listLayout->itemAt(i)->widget())) entry->setSelected(entry->key() == key);
  });
  // Comes after the subscription above, so the entries hear of the first selection too.
  showPage(initialIndex);
  m_canBeBlockedTimer = m_timing.clock->makeTimer();
  // A delay of zero asks for the first answer without waiting out the one-second interval.
  scheduleCanBeBlocked(std::chrono::milliseconds(0));
}

DesktopSettingPage::~DesktopSettingPage() {
  // Stops the poll first, as its callback uses this page.
  m_canBeBlockedTimer.reset();
  DependencyContainer& container = m_app.container();
  // A newer page may have taken the entries; only this page's own are removed.
  if (container.tryFind<Rx<SettingsTabKey>>(kTabKeyTag) == m_selectedTab.get()) container.remove<Rx<SettingsTabKey>>(kTabKeyTag);
  // Compared by address, as above: removing by tag alone would unregister a newer page's
  // controller.
  if (container.tryFind<SettingPageController>(kControllerTag) == m_controller.get())
    container.remove<SettingPageController>(kControllerTag);
}

QWidget* DesktopSettingPage::buildTabList() {
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("settingsTabList"));
  column->setFixedWidth(kTabListWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(translate(m_app, QStringLiteral("Settings")), column);
  title->setObjectName(QStringLiteral("settingsTitle"));
  title->setFont(sized(title->font(), 22, true));
  alignToLayoutStart(title);
  auto* titleRow = new QHBoxLayout;
  mirrorMarginsWithLayoutDirection(titleRow, column, QMargins(20, 20, 0, 12));
  titleRow->addWidget(title);
  layout->addLayout(titleRow);
  auto* scroll = new QScrollArea(column);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* list = new QWidget;
  m_listLayout = new QVBoxLayout(list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(0);
  for (SettingsTabKey key : m_keys) {
    auto* entry = new SettingsTabEntry(m_app, key, [this, key] { selectTab(key); }, list);
    entry->setSelected(key == m_selectedTab->value());
    m_listLayout->addWidget(entry);
  }
  // Takes up the spare height, so the entries stay together at the top.
  m_listLayout->addStretch(1);
  scroll->setWidget(list);
  layout->addWidget(scroll, 1);
  return column;
}

// A key this build does not show returns before the selected tab is touched, so the list and the
// page stay in step. Tapping the current tab does not rebuild its page.
void DesktopSettingPage::selectTab(SettingsTabKey key) {
  if (key != m_selectedTab->value()) {
    const int index = int(m_keys.indexOf(key));
    if (index < 0) return;
    showPage(index);
  }
  m_selectedTab->set(key);
}

// Swaps the shown tab: the page being left is discarded unless keepsItsPage holds for it, and the
// new slot is filled if it needs a page. Going from safety to general and back to safety makes one
// safety page, but a later visit to general makes a new general page.
void DesktopSettingPage::showPage(int index) {
  if (index < 0 || index >= m_keys.size()) return;
  // Showing the current tab again must not rebuild it, as that would lose what the user has
  // entered there.
  if (index == m_current) return;
  // Pages that do not keep themselves are built afresh whenever they are shown again.
  if (m_current >= 0 && !keepsItsPage(m_keys[m_current])) {
    // Detaching matters besides the deletion: until the event loop deletes it, the old page would
    // still be a child of the slot, and currentTabPage could return it.
    for (QWidget* old : m_slots[m_current]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater(); // a handler inside it may still be running
    }
  }
  // Set before the selection is announced below, so a subscriber that asks for the same index
  // again returns at once.
  m_current = index;
  QWidget* slot = m_slots[index];
  if (slot->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty() ||
      !keepsItsPage(m_keys[index])) {
    // Where no page is made the slot stays empty, and the next visit tries again.
    if (QWidget* page = makeTabPage(m_keys[index])) slot->layout()->addWidget(page);
  }
  m_stack->setCurrentIndex(index);
  // The page view reports the page it shows; the list follows.
  m_selectedTab->set(m_keys[index]);
}

// Null before the first tab is shown, or when its slot has no page.
QWidget* DesktopSettingPage::currentTabPage() const {
  if (m_current < 0) return nullptr;
  const auto children = m_slots[m_current]->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  return children.isEmpty() ? nullptr : children.first();
}

QWidget* DesktopSettingPage::makeTabPage(SettingsTabKey key) {
  QWidget* page = nullptr;
  switch (key) {
  case SettingsTabKey::general: page = setting_page::makeGeneralTab(m_app, m_ffi, m_timing); break;
  case SettingsTabKey::safety: page = setting_page::makeSafetyTab(m_app, m_ffi.serverModel()); break;
  case SettingsTabKey::account: page = setting_page::makeAccountTab(m_app, m_ffi); break;
  case SettingsTabKey::about: page = setting_page::makeAboutTab(m_app); break;
  case SettingsTabKey::network: page = setting_page::makeNetworkTab(m_app, m_ffi); break;
  case SettingsTabKey::display: page = setting_page::makeDisplayTab(m_app); break;
  case SettingsTabKey::printer: page = setting_page::makePrinterTab(m_app); break;
  }
  // A name the tab has given itself is kept; otherwise it becomes, for example,
  // "settingsPage:network".
  if (page && page->objectName().isEmpty()) page->setObjectName(QStringLiteral("settingsPage:") + settingsTabName(key));
  return page;
}

// The stack takes ownership of the page. Several can lie on top of each other, and popPage takes
// them off one at a time.
void DesktopSettingPage::pushPage(QWidget* page) {
  m_routes->addWidget(page);
  m_routes->setCurrentWidget(page);
}

// With three routes, the one at index 2 goes and index 1 is shown. With only the settings left it
// does nothing, so an extra call is harmless.
void DesktopSettingPage::popPage() {
  if (m_routes->count() < 2) return;
  QWidget* top = m_routes->widget(m_routes->count() - 1);
  // removeWidget does not delete the page, hence the deleteLater below. It does lower the count at
  // once, which is what ends the popping loop in jumpToPage.
  m_routes->removeWidget(top);
  top->hide();
  top->deleteLater(); // the back button that asked may still be running
  m_routes->setCurrentIndex(m_routes->count() - 1);
}

QWidget* DesktopSettingPage::pushedPage() const {
  return m_routes->count() < 2 ? nullptr : m_routes->widget(m_routes->count() - 1);
}

// The search starts with the given widget itself, so a settings page finds itself. Null when no
// parent is one.
DesktopSettingPage* DesktopSettingPage::of(QWidget* inside) {
  for (QWidget* w = inside; w; w = w->parentWidget())
    if (auto* page = qobject_cast<DesktopSettingPage*>(w)) return page;
  return nullptr;
}

// Either block is enough, but video connections count only while m_canBeBlocked is true.
bool DesktopSettingPage::isBlocked() const {
  return m_block() || (m_canBeBlocked() && m_app.stateGlobal().videoConnCount() > 0);
}

// The guard stops the input and the mask shows it, so both are set from the same value. The mask's
// geometry is updated even while hidden, so it fits when it next appears.
void DesktopSettingPage::followVideoBlock() {
  const bool blocked = m_canBeBlocked() && m_app.stateGlobal().videoConnCount() > 0;
  m_videoGuard->setBlocked(blocked);
  m_videoMask->setGeometry(m_videoGuard->rect());
  m_videoMask->setVisible(blocked);
  if (blocked) m_videoMask->raise();
}

void DesktopSettingPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The mask is in no layout, so its size has to be set by hand.
  if (m_videoMask) m_videoMask->setGeometry(m_videoGuard->rect());
}

// Each run arms the next one itself, so the poll goes on until the timer is destroyed. It does not
// wait for the answer: a slow one does not hold up the next question.
void DesktopSettingPage::scheduleCanBeBlocked(std::chrono::milliseconds delay) {
  // The page's own timer: it stops with the page.
  m_canBeBlockedTimer->start(delay, [this] {
    startDetached(refreshCanBeBlocked(), lcSettingPage(), "asking whether the page can be blocked");
    scheduleCanBeBlocked(std::chrono::milliseconds(1000));
  });
}

// The page may be destroyed while the answer is awaited, so members are touched afterwards only if
// it still exists. Setting the value leads to followVideoBlock through the subscription made in
// the constructor.
QCoro::Task<void> DesktopSettingPage::refreshCanBeBlocked() {
  const QPointer<DesktopSettingPage> self(this);
  const bool answer = co_await canBeBlocked(m_app);
  if (self) m_canBeBlocked.set(answer);
}

// Opens the settings at a tab, whether or not a page is open already. The registered entries are
// looked up before onAddSetting, so they tell whether a page was there beforehand; without one,
// the tab name handed to onAddSetting is the whole request.
void DesktopSettingPage::switch2page(AppContext& app, FFI& ffi, const SettingPageTiming& timing, SettingsTabKey key) {
  try {
    const QList<SettingsTabKey>& keys = settingsTabKeys(app);
    const int index = int(keys.indexOf(key));
    if (index < 0) return; // hidden in this build
    DependencyContainer& container = app.container();
    auto* controller = container.tryFind<SettingPageController>(kControllerTag);
    auto* selected = container.tryFind<Rx<SettingsTabKey>>(kTabKeyTag);
    DesktopTabPage::onAddSetting(app, ffi, timing, settingsTabName(key));
    if (controller && selected) {
      // Setting the value repaints the list but does not change the page. jumpToPage still does so
      // afterwards, because showPage compares the index with m_current and not with the selected
      // tab; it also pops pushed pages first.
      selected->set(key);
      controller->jumpToPage(index);
    }
  } catch (const std::exception& e) {
    // The failure ends here: the caller gets no sign that the tab was not opened.
    qCWarning(lcSettingPage).noquote() << "switch2page failed:" << e.what();
  }
}

#include "moc_desktop_setting_page.cpp"

/*
 * Builds the entries of the session toolbar's keyboard menu and carries out what is chosen in
 * them. KeyboardMenu owns the button and gives it menuChildren as builder, which joins the
 * sections made by the other methods from the models' present state. A choice starts a detached
 * coroutine that changes the session, reads the result back and updates the models or the menu.
 * The session and the menu may each vanish during a wait, so both are held by QPointer and tested
 * again afterwards. The keyboard mode is read asynchronously into m_mode, and its radio entries
 * are left out until it is known.
 */
#include "desktop/widgets/remote_toolbar_keyboard_menu.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/dialog_tuning.h"
#include "widgets/kb_layout_type_chooser.h"
#include "widgets/option_write.h"
#include "widgets/toolbar.h"
#include "widgets/toolbar_display.h"
#include "desktop/widgets/tabbar_widget_icons.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "context/state_global.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcKeyboardMenu, "brisen.session.toolbar.keyboard")

namespace remote_toolbar {

namespace {

constexpr int kKeyboardMenuIndent = 26;

// The first text is the key passed to the session, the second the label to translate; the menu
// keeps this order.
std::vector<InputModeMenu> keyboardInputModes() {
  return {{QStringLiteral("legacy"), QStringLiteral("Legacy mode")},
          {QStringLiteral("map"), QStringLiteral("Map mode")},
          {QStringLiteral("translate"), QStringLiteral("Translate mode")}};
}

bool keyboardModeSupported(FFI& ffi, const QString& mode) {
  try {
    return ffi.app().platformFFI().ffiBind().sessionIsKeyboardModeSupported(ffi.sessionId, mode);
  } catch (const std::exception& e) {
    qCDebug(lcKeyboardMenu).noquote() << "asking whether keyboard mode" << mode << "is supported failed:" << e.what();
    // A failed question counts as unsupported, so the mode is not offered.
    return false;
  }
}

// The peer's version is at least `min`; an unreadable version is not.
bool keyboardPeerAtLeast(FFI& ffi, const char* min) {
  try {
    return versionCmp(ffi.app(), ffi.ffiModel().peerInfo().version, QString::fromLatin1(min)) >= 0;
  } catch (const std::exception& e) {
    qCDebug(lcKeyboardMenu).noquote() << "comparing the peer's version failed:" << e.what();
    return false;
  }
}

// A label moved right, under the entry it belongs to.
EntryChild keyboardIndented(const QString& text) {
  // The text is captured rather than a finished label, so every call of the factory makes a widget
  // of its own.
  return EntryChild(WidgetFactory([text]() -> QWidget* {
    auto* label = new QLabel(text);
    label->setContentsMargins(kKeyboardMenuIndent, 0, 0, 0);
    return label;
  }));
}

// The fallback stands in both for a session already closed and for a missing answer. An exception
// is not caught here and ends the calling coroutine too.
QCoro::Task<bool> keyboardReadToggle(QPointer<FFI> ffi, QString option, bool fallback) {
  if (!ffi) co_return fallback;
  auto read = ffi->app().platformFFI().ffiBind().sessionGetToggleOption(ffi->sessionId, option);
  const std::optional<bool> value = co_await read;
  co_return value.value_or(fallback);
}

// Flips the option without naming a target value, which is why the callers read it back afterwards
// instead of assuming the outcome.
QCoro::Task<void> keyboardToggleOption(QPointer<FFI> ffi, QString option) {
  if (!ffi) co_return;
  auto toggle = ffi->app().platformFFI().ffiBind().sessionToggleOption(ffi->sessionId, option);
  co_await toggle;
}

// The value of the checkbox is used just as a fallback if the read gives no answer. The cursor
// option is read again as well, so that both checkboxes show what the session holds.
QCoro::Task<void> keyboardChangeViewMode(QPointer<FFI> ffi, QString peerId, bool value) {
  co_await keyboardToggleOption(ffi, QStringLiteral("view-only"));
  auto readViewOnly = keyboardReadToggle(ffi, QStringLiteral("view-only"), value);
  const bool viewOnly = co_await readViewOnly;
  // The session may have closed while waiting; a QPointer is then null and the models may not be
  // touched.
  if (!ffi) co_return;
  ffi->ffiModel().setViewOnly(peerId, viewOnly);
  // Nothing was asked of the cursor: without an answer it stays as shown.
  auto readCursor = keyboardReadToggle(ffi, QStringLiteral("show-my-cursor"), ffi->ffiModel().showMyCursor);
  const bool cursor = co_await readCursor;
  if (ffi) ffi->ffiModel().setShowMyCursor(cursor);
}

QCoro::Task<void> keyboardChangeShowMyCursor(QPointer<FFI> ffi, QString peerId, bool value) {
  co_await keyboardToggleOption(ffi, QStringLiteral("show-my-cursor"));
  auto readCursor = keyboardReadToggle(ffi, QStringLiteral("show-my-cursor"), value);
  const bool cursor = co_await readCursor;
  if (!ffi) co_return;
  ffi->ffiModel().setShowMyCursor(cursor);
  // The peer sees the local cursor only in view-only sessions.
  if (!cursor || ffi->ffiModel().viewOnly) co_return;
  // The option is flipped, not set, so the test above matters: with view-only already on, this
  // call would switch it off.
  co_await keyboardToggleOption(ffi, QStringLiteral("view-only"));
  // It was off before the flip, so on is the likely state if no answer comes.
  auto readViewOnly = keyboardReadToggle(ffi, QStringLiteral("view-only"), true);
  const bool viewOnly = co_await readViewOnly;
  if (ffi) ffi->ffiModel().setViewOnly(peerId, viewOnly);
}

// Sets the mode, lets the input model take it over, and then has the menu read it again. The menu
// is tested apart from the session, as the toolbar can be gone while the session lives on.
QCoro::Task<void> keyboardSetMode(QPointer<FFI> ffi, QString mode, QPointer<KeyboardMenu> menu) {
  if (!ffi) co_return;
  auto set = ffi->app().platformFFI().ffiBind().sessionSetKeyboardMode(ffi->sessionId, mode);
  co_await set;
  if (!ffi) co_return;
  auto update = ffi->inputModel().updateKeyboardMode();
  co_await update;
  if (menu) menu->refreshKeyboardMode();
}

QCoro::Task<void> keyboardSetInputSource(QPointer<FFI> ffi, QString source, QPointer<KeyboardMenu> menu) {
  if (!ffi) co_return;
  AppContext* app = &ffi->app();
  // Refused, it is said; the menu then shows the source still stored.
  auto set = writeOrShowStored(*app, app->stateGlobal().setInputSource(ffi->sessionId, source));
  co_await set;
  if (!ffi) co_return;
  // Which modes are offered depends on the input source, so the mode is checked after the source
  // has been settled, and the input model and the menu follow in that order.
  auto check = ffi->ffiModel().checkDesktopKeyboardMode();
  co_await check;
  if (!ffi) co_return;
  auto update = ffi->inputModel().updateKeyboardMode();
  co_await update;
  if (menu) menu->refreshKeyboardMode();
}

// Passed to the trackpad dialog as a callback, so it can be called after the session has closed
// and then does nothing.
QCoro::Task<void> keyboardUpdateTrackpadSpeed(QPointer<FFI> ffi) {
  if (!ffi) co_return;
  auto update = ffi->inputModel().updateTrackpadSpeed();
  co_await update;
}

} // namespace

std::vector<InputModeMenu> offeredKeyboardModes(FFI& ffi) {
  std::optional<QString> only;
  // With the toolkit as input source a single mode is offered, map before legacy: if the session
  // supports all three, the list holds just map. If neither of the two is supported, this rule
  // sets no limit.
  if (ffi.app().stateGlobal().isInputSourceToolkit()) {
    if (keyboardModeSupported(ffi, QStringLiteral("map"))) only = QStringLiteral("map");
    else if (keyboardModeSupported(ffi, QStringLiteral("legacy"))) only = QStringLiteral("legacy");
  }
  const bool wayland = ffi.ffiModel().peerInfo().isWayland();
  std::vector<InputModeMenu> modes;
  for (const InputModeMenu& mode : keyboardInputModes()) {
    if (only && *only != mode.key) continue;
    if (!keyboardModeSupported(ffi, mode.key)) continue;
    // A Wayland peer is offered map mode alone. The rules add up, so the list can be empty: with
    // the toolkit source, map unsupported and legacy supported, legacy is picked above and then
    // dropped here.
    if (wayland && mode.key != QLatin1String("map")) continue;
    modes.push_back(mode);
  }
  return modes;
}

KeyboardMenu::KeyboardMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent)
    : QWidget(parent), m_app(app), m_id(std::move(id)), m_ffi(&ffi) {
  setObjectName(QStringLiteral("keyboardMenu"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The builder is kept by the button, so it holds the menu weakly and answers with no entries
  // once the menu is gone.
  QPointer<KeyboardMenu> self(this);
  IconSubmenuOptions options;
  options.svg = QStringLiteral("assets/keyboard_mouse.svg");
  m_button = new IconSubmenuButton(
      app, ffi,
      [self](IconSubmenuButton&) { return self ? self->menuChildren() : std::vector<MenuEntry>{}; },
      QStringLiteral("Keyboard Settings"), options, this);
  layout->addWidget(m_button);
  // The mode may have changed elsewhere since the last read. The read is asynchronous, so the menu
  // can open with the last known mode and is refreshed when the answer arrives.
  if (m_button->menu())
    connect(m_button->menu(), &QMenu::aboutToShow, this, [this] { refreshKeyboardMode(); });
  // With this widget as context the connection ends when the widget is destroyed.
  connect(&ffi.ffiModel(), &FfiModel::changed, this, [this] { follow(); });
  follow();
  refreshKeyboardMode();
}

void KeyboardMenu::follow() {
  if (!m_ffi) return;
  // Without the keyboard permission there is no icon at all. Shown again only inside the bar: a
  // widget shown before it has a parent becomes a window of its own and takes the activation.
  if (!m_ffi->ffiModel().keyboard()) hide();
  else if (parentWidget() && isHidden()) show();
  // The entries depend on the permission, the view-only state and the peer's data, so a menu that
  // is open has to be refreshed as well.
  if (m_button->isMenuOpen()) m_button->setState({});
}

void KeyboardMenu::refreshKeyboardMode() {
  if (!m_ffi) return;
  // Reads can answer out of order. If query 5 starts while 4 is waiting, the answer to 4 no longer
  // matches m_modeQuery and is dropped.
  const int query = ++m_modeQuery;
  QPointer<KeyboardMenu> self(this);
  // The lambda captures nothing on purpose of lifetime: it is destroyed when this method returns,
  // while the coroutine may still be waiting. Parameters are copied into the coroutine's frame and
  // stay valid.
  auto task = [](QPointer<KeyboardMenu> self, QPointer<FFI> ffi, int query) -> QCoro::Task<void> {
    if (!ffi) co_return;
    auto read = ffi->app().platformFFI().ffiBind().sessionGetKeyboardMode(ffi->sessionId);
    const std::optional<QString> mode = co_await read;
    if (!self || self->m_modeQuery != query) co_return;
    // A missing answer counts as legacy, whereas a read that throws never gets here and leaves
    // m_mode as it was.
    self->m_mode = mode.value_or(QStringLiteral("legacy"));
    if (self->m_button->isMenuOpen()) self->m_button->setState({});
  };
  startDetached(task(self, m_ffi, query), lcKeyboardMenu(), "reading the keyboard mode");
}

std::vector<MenuEntry> KeyboardMenu::localKeyboardTypeEntries() {
  std::vector<MenuEntry> entries;
  if (!m_ffi) return entries;
  FFI& ffi = *m_ffi;
  const QString localPlatform = getLocalPlatformForKBLayoutType(ffi.ffiModel().peerInfo().platform);
  // An empty platform means there is no layout type to choose for this peer. Returning before the
  // divider keeps a stray line out of the menu.
  if (localPlatform.isEmpty()) return entries;
  entries.emplace_back(MenuDivider{});
  MenuButton entry;
  entry.ffi = &ffi;
  // The present type is read while the entry is built, so the text changes when the menu is built
  // again, not by itself.
  const QString text = translate(m_app, QStringLiteral("Local keyboard type")) + QStringLiteral(": ") + KBLayoutType(m_app)();
  AppContext* app = &m_app;
  entry.child = EntryChild(WidgetFactory([app, text]() -> QWidget* {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("localKeyboardTypeIcon"));
    icon->setPixmap(tabbarIcon(QStringLiteral("assets/tabbar_settings.svg"), MyTheme::of(*app).colorScheme.onSurface, 16,
                               row->devicePixelRatioF()));
    line->addWidget(icon);
    line->addWidget(new QLabel(text), 1);
    return row;
  }));
  // In a view-only session the entry still shows the type but gets no action.
  if (!ffi.ffiModel().viewOnly) {
    QPointer<FFI> weak(&ffi);
    // The dialog manager is fetched from the session at the time of the press, after testing that
    // the session still exists.
    entry.onPressed = [app, weak, localPlatform] {
      if (weak) showKBLayoutTypeChooser(*app, localPlatform, weak->dialogManager());
    };
  }
  entries.emplace_back(std::move(entry));
  return entries;
}

std::vector<MenuEntry> KeyboardMenu::keyboardModeEntries() {
  std::vector<MenuEntry> entries;
  if (!m_mode || !m_ffi) return entries; // not known yet, or the query failed
  FFI& ffi = *m_ffi;
  const bool viewOnly = ffi.ffiModel().viewOnly;
  QPointer<FFI> weak(&ffi);
  QPointer<KeyboardMenu> self(this);
  for (const InputModeMenu& mode : offeredKeyboardModes(ffi)) {
    RdoMenuButton entry;
    entry.ffi = &ffi;
    entry.value = mode.key;
    // The entry whose key equals this value is the chosen one. It comes from the last read, so
    // after a choice the mark follows once keyboardSetMode has had the mode read again.
    entry.groupValue = *m_mode;
    QString label = translate(m_app, mode.menu);
    // Added after the translation, so the suffix is the same in every language.
    if (mode.key == QLatin1String("translate")) label += QStringLiteral(" beta");
    entry.child = label;
    // View-only sessions list the modes without a handler, so the present one can be seen but not
    // changed.
    if (!viewOnly)
      entry.onChanged = [weak, self](const QString& value) {
        startDetached(keyboardSetMode(weak, value, self), lcKeyboardMenu(), "setting the keyboard mode");
      };
    entries.emplace_back(std::move(entry));
  }
  return entries;
}

std::vector<MenuEntry> KeyboardMenu::inputSourceEntries() {
  std::vector<MenuEntry> entries;
  if (!m_ffi) return entries;
  FFI& ffi = *m_ffi;
  QString text;
  try {
    text = m_app.platformFFI().ffiBind().mainSupportedInputSource();
  } catch (const std::exception& e) {
    qCDebug(lcKeyboardMenu).noquote() << "reading the input sources failed:" << e.what();
    return entries;
  }
  // An empty text is not treated as an error: the section is left out without a log line.
  if (text.isEmpty()) return entries;
  std::vector<std::pair<QString, QString>> sources;
  try {
    // Expects a list of pairs such as [["a","First"],["b","Second"]], key before label. One
    // malformed pair discards the whole section, including the pairs already read.
    const auto list = nlohmann::ordered_json::parse(text.toStdString());
    if (!list.is_array()) throw std::runtime_error("not a list");
    for (const auto& pair : list) {
      // The size is tested before the elements are reached. A pair with more than two elements
      // passes, and the rest are ignored.
      if (!pair.is_array() || pair.size() < 2 || !pair[0].is_string() || !pair[1].is_string())
        throw std::runtime_error("an input source is not a pair of texts");
      sources.emplace_back(QString::fromStdString(pair[0].get<std::string>()),
                           QString::fromStdString(pair[1].get<std::string>()));
    }
  } catch (const std::exception& e) {
    qCDebug(lcKeyboardMenu).noquote() << QStringLiteral("Failed to decode %1, %2").arg(text, QString::fromUtf8(e.what()));
    return entries;
  }
  // A single source leaves nothing to choose, so neither the divider nor the entry appears.
  if (sources.size() < 2) return entries;
  entries.emplace_back(MenuDivider{});
  const QString current = m_app.stateGlobal().getInputSource();
  const bool viewOnly = ffi.ffiModel().viewOnly;
  QPointer<FFI> weak(&ffi);
  QPointer<KeyboardMenu> self(this);
  for (const auto& [key, label] : sources) {
    RdoMenuButton entry;
    entry.ffi = &ffi;
    entry.value = key;
    entry.groupValue = current;
    entry.child = translate(m_app, label);
    if (!viewOnly)
      entry.onChanged = [weak, self](const QString& value) {
        // The value is the key of the chosen source. If storing it is refused, the refresh at the
        // end leads the menu back to the source still stored.
        startDetached(keyboardSetInputSource(weak, value, self), lcKeyboardMenu(), "setting the input source");
      };
    entries.emplace_back(std::move(entry));
  }
  return entries;
}

std::vector<MenuEntry> KeyboardMenu::viewModeEntries() {
  std::vector<MenuEntry> entries;
  if (!m_ffi) return entries;
  FFI& ffi = *m_ffi;
  FfiModel& model = ffi.ffiModel();
  QPointer<FFI> weak(&ffi);
  const QString id = m_id;
  CkbMenuButton viewMode;
  viewMode.ffi = &ffi;
  viewMode.value = model.viewOnly;
  viewMode.child = translate(m_app, QStringLiteral("View Mode"));
  // An older peer, or one whose version cannot be compared, leaves the checkbox without a handler.
  // The view-only state is not tested, unlike for the modes, because this is the entry that leaves
  // it again.
  if (keyboardPeerAtLeast(ffi, "1.2.0") && model.keyboard())
    viewMode.onChanged = [weak, id](bool v) {
      startDetached(keyboardChangeViewMode(weak, id, v), lcKeyboardMenu(), "view mode");
    };
  entries.emplace_back(std::move(viewMode));
  const QString& platform = model.peerInfo().platform;
  // For other platforms, Android among them, the section consists of the view mode alone.
  if (platform == QLatin1String("Windows") || platform == QLatin1String("Mac OS") ||
      platform == QLatin1String("Linux")) {
    CkbMenuButton cursor;
    cursor.ffi = &ffi;
    cursor.value = model.showMyCursor;
    cursor.child = keyboardIndented(translate(m_app, QStringLiteral("Show my cursor")));
    // Switching this on outside view-only also switches view-only on, so both checkboxes may
    // change after one click.
    cursor.onChanged = [weak, id](bool v) {
      startDetached(keyboardChangeShowMyCursor(weak, id, v), lcKeyboardMenu(), "show my cursor");
    };
    entries.emplace_back(std::move(cursor));
  }
  return entries;
}

std::vector<MenuEntry> KeyboardMenu::mobileActionEntries() {
  std::vector<MenuEntry> entries;
  if (!m_ffi) return entries;
  FFI& ffi = *m_ffi;
  // Both conditions are needed, and an unreadable version counts as too old. The divider follows
  // the test, so other peers get no empty section.
  if (ffi.ffiModel().peerInfo().platform != QLatin1String("Android") || !keyboardPeerAtLeast(ffi, "1.2.7"))
    return entries;
  entries.emplace_back(MenuDivider{});
  QPointer<FFI> weak(&ffi);
  using Press = QCoro::Task<void> (InputModel::*)();
  // Pairs each label with a member function of InputModel, so one loop can build all the buttons.
  const std::pair<const char*, Press> buttons[] = {
      {"Back", &InputModel::onMobileBack},           {"Home", &InputModel::onMobileHome},
      {"Apps", &InputModel::onMobileApps},           {"Volume up", &InputModel::onMobileVolumeUp},
      {"Volume down", &InputModel::onMobileVolumeDown}, {"Power", &InputModel::onMobilePower},
  };
  for (const auto& [label, press] : buttons) {
    MenuButton entry;
    entry.ffi = &ffi;
    entry.child = translate(m_app, QString::fromLatin1(label));
    // The pointer to the member function is copied into the handler, because the table is local
    // and gone by the time the entry is pressed.
    entry.onPressed = [weak, press = press] {
      if (weak) startDetached((weak->inputModel().*press)(), lcKeyboardMenu(), "an Android button");
    };
    entries.emplace_back(std::move(entry));
  }
  return entries;
}

std::vector<MenuEntry> KeyboardMenu::menuChildren() {
  std::vector<MenuEntry> entries;
  // Without the keyboard permission the menu is empty, in keeping with follow, which hides the
  // widget in that state.
  if (!m_ffi || !m_ffi->ffiModel().keyboard()) return entries;
  FFI& ffi = *m_ffi;
  const auto append = [&entries](std::vector<MenuEntry> more) {
    for (MenuEntry& e : more) entries.push_back(std::move(e));
  };
  append(keyboardModeEntries());
  append(localKeyboardTypeEntries());
  append(inputSourceEntries());
  // The sections above bring their own dividers and may be empty. The view mode section has at
  // least one entry while the session exists, so its dividers need no test.
  entries.emplace_back(MenuDivider{});
  append(viewModeEntries());
  entries.emplace_back(MenuDivider{});
  // The session's keyboard toggles, the same records as their shortcut keys'.
  const std::vector<TToggleMenu> toggles = toolbarKeyboardToggles(ffi);
  for (const TToggleMenu& toggle : toggles) entries.push_back(toMenuEntry(toggle, ffi));
  // Without toggles a second divider would directly follow the one above.
  if (!toggles.empty()) entries.emplace_back(MenuDivider{});
  // The trackpad's scroll speed.
  MenuButton speed;
  speed.ffi = &ffi;
  speed.child = keyboardIndented(translate(m_app, QStringLiteral("Trackpad speed")));
  // As for the modes, a view-only session shows the entry without an action.
  if (!ffi.ffiModel().viewOnly) {
    QPointer<FFI> weak(&ffi);
    AppContext* app = &m_app;
    const QString id = m_id;
    speed.onPressed = [weak, app, id] {
      if (!weak) return;
      // Filled at the time of the press, so the dialog gets the session's present id and peer
      // version.
      TuningSession session;
      session.sessionId = weak->sessionId;
      session.peerId = id;
      session.dialogManager = &weak->dialogManager();
      session.peerVersion = weak->ffiModel().peerInfo().version;
      // The speed is read through a function, so the dialog sees the current value whenever it
      // asks; once the session has closed it gets 100.
      session.trackpadSpeedPercent = [weak] { return weak ? weak->inputModel().trackpadSpeedPercent : 100; };
      session.updateTrackpadSpeed = [weak] { return keyboardUpdateTrackpadSpeed(weak); };
      trackpadSpeedDialog(*app, std::move(session));
    };
  }
  entries.emplace_back(std::move(speed));
  // Comes last and brings its own divider, so for other peers the menu ends with the trackpad
  // entry.
  append(mobileActionEntries());
  return entries;
}

} // namespace remote_toolbar

#include "moc_remote_toolbar_keyboard_menu.cpp"

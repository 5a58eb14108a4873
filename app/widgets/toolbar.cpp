/*
 * Builds the control menu of a remote session and keeps the keyboard shortcuts bound to the same
 * handlers as the menu entries. toolbarControls clears the control shortcuts, lets a builder
 * append its entries group by group, and registers the handlers of those with an action id.
 * registerToolbarShortcuts gives each group's builder to the shortcut model as a refresher, so
 * that handlers can be rebuilt from current state. Handlers and coroutines may run after the
 * session or page has gone, so they hold weak pointers and test them again after waiting. Calls
 * into the core are mostly started detached, with the log category for their failures.
 */
#include "widgets/toolbar.h"

#include "foundation/coroutine_with.h"
#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "widgets/dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/login.h"
#include "common/shell_utils.h"
#include "widgets/msgbox.h"
#include "widgets/toolbar_display.h"
#include "widgets/wayland_keyboard_prompt.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "utils/multi_window_manager.h"
#include "models/ffi_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/session_clock.h"
#include "models/shortcut_model.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

using remote_toolbar::MenuEntry;

MenuEntry toMenuEntry(const TToggleMenu& record, FFI& ffi) {
  remote_toolbar::CkbMenuButton entry;
  entry.value = record.value;
  // Left empty when the record has no handler: a lambda around an empty std::function would look
  // callable and throw when called.
  if (record.onChanged) entry.onChanged = [cb = record.onChanged](bool v) { cb(v); };
  entry.child = record.child;
  entry.ffi = &ffi;
  return entry;
}

MenuEntry toMenuEntry(const TRadioMenu<QString>& record, FFI& ffi) {
  remote_toolbar::RdoMenuButton entry;
  entry.value = record.value;
  entry.groupValue = record.groupValue;
  if (record.onChanged) entry.onChanged = [cb = record.onChanged](const QString& v) { cb(v); };
  entry.child = record.child;
  entry.ffi = &ffi;
  return entry;
}

MenuEntry toMenuEntry(const TTextMenu& record, FFI& ffi) {
  // Tested first because the control menu's divider carries a do-nothing onPressed and would
  // otherwise become a button.
  if (record.divider) return remote_toolbar::MenuDivider{};
  remote_toolbar::MenuButton entry;
  entry.onPressed = record.onPressed;
  entry.trailingIcon = record.trailingIcon;
  entry.child = record.child;
  entry.ffi = &ffi;
  return entry;
}

namespace {

template <class Record, class Bind>
void toolbarRebindGroup(FFI& ffi, const QStringList& groupIds, const std::vector<Record>& records, Bind bind) {
  auto& shortcuts = ffi.shortcutModel();
  // The whole group is cleared first, so an action whose record did not come back loses its old
  // handler.
  for (const auto& id : groupIds) shortcuts.unregisterAction(id);
  for (const auto& record : records) {
    if (record.actionId.isEmpty()) continue;
    // A record without a handler clears its id as well, which matters when the id is not in
    // groupIds or an earlier record has just registered it.
    if (!record.onChanged) {
      shortcuts.unregisterAction(record.actionId);
      continue;
    }
    shortcuts.registerAction(record.actionId, bind(record));
  }
}

} // namespace

// Has its own loop because text records carry onPressed instead of onChanged, and may be dividers,
// which are skipped.
void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TTextMenu>& records) {
  auto& shortcuts = ffi.shortcutModel();
  for (const auto& id : groupIds) shortcuts.unregisterAction(id);
  for (const auto& record : records) {
    if (record.actionId.isEmpty() || record.divider) continue;
    if (!record.onPressed)
      shortcuts.unregisterAction(record.actionId);
    else
      shortcuts.registerAction(record.actionId, std::function<void()>(record.onPressed));
  }
}

void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TToggleMenu>& records) {
  // The key flips the state the builder read at this moment (the refresher rebuilt the group first).
  toolbarRebindGroup(ffi, groupIds, records, [](const TToggleMenu& r) {
    // The value is fixed at binding: with r.value true, each press calls cb(false) until the group
    // is rebuilt.
    return std::function<void()>([cb = r.onChanged, value = r.value] { cb(!value); });
  });
}

void rebindShortcutGroup(FFI& ffi, const QStringList& groupIds, const std::vector<TRadioMenu<QString>>& records) {
  toolbarRebindGroup(ffi, groupIds, records, [](const TRadioMenu<QString>& r) {
    // The key picks the record's own value. groupValue is not consulted, so pressing the key of
    // the option already chosen calls the handler again.
    return std::function<void()>([cb = r.onChanged, value = r.value] { cb(value); });
  });
}

// ---- the control menu

Q_LOGGING_CATEGORY(lcToolbarControls, "brisen.toolbar.controls")

namespace {

constexpr auto kToolbarScreenshotWait = std::chrono::seconds(30);

// True only for a permission that is listed and false. A name absent from the map does not count
// as withdrawn, so an empty map withdraws nothing.
bool toolbarPermissionWithdrawn(FFI& ffi, const QString& name) {
  auto& map = ffi.ffiModel().permissions();
  const auto it = map.find(name);
  return it != map.end() && !it->second;
}

// A call that carries a secret (a password, typed text): a failure is logged by its code only, as
// the core's details may echo what was sent.
QCoro::Task<void> toolbarSecretCall(QCoro::Task<void> task, const char* what) {
  try {
    // Failures end here: the awaiting coroutine goes on as after a success and can't tell the two
    // apart.
    co_await task;
  } catch (const CoreCallError& e) {
    qCDebug(lcToolbarControls).noquote() << what << "failed:" << e.code();
  } catch (const std::exception&) {
    qCDebug(lcToolbarControls).noquote() << what << "failed";
  }
}

// A failed read gives nullopt and not an exception. The login method then falls back to an empty
// string, and the screenshot entry is left out because nullopt does not equal "true".
std::optional<QString> toolbarCommonSync(FFI& ffi, const char* key) {
  try {
    return core(ffi.app()).sessionGetCommonSync(ffi.sessionId, QString::fromLatin1(key));
  } catch (const std::exception& e) {
    qCDebug(lcToolbarControls) << "session common" << key << "failed:" << e.what();
    return std::nullopt;
  }
}

// The parameters are taken by value because the coroutine can outlive the menu handler that
// started it.
QCoro::Task<void> toolbarConnectWithToken(QPointer<QWidget> context, QPointer<FFI> ffi, QString id, int kind) {
  if (!ffi) co_return;
  AppContext& app = ffi->app();
  ConnectOptions options;
  // A missing token does not stop the connection; it is opened without one.
  try {
    options.connToken = core(app).sessionGetConnToken(ffi->sessionId);
  } catch (const std::exception&) {
    qCDebug(lcToolbarControls) << "no connection token for a new connection";
  }
  options.loginMethod = toolbarCommonSync(*ffi, "login_method").value_or(QString());
  // The numbers follow the order of the labels in addNewConnectionsAndNote: 0 file transfer, 1
  // camera, 2 terminal, 3 tunnelling. Reordering one side alone would open the wrong kind of
  // connection.
  options.isFileTransfer = kind == 0;
  options.isViewCamera = kind == 1;
  options.isTerminal = kind == 2;
  options.isTcpTunneling = kind == 3;
  auto task = connect(app, context.data(), id, std::move(options));
  co_await task;
}

QCoro::Task<void> toolbarNoteFlow(QPointer<FFI> ffi, QString id) {
  if (!ffi) co_return;
  AppContext& app = ffi->app();
  if (core(app).mainGetLocalOption(QStringLiteral("access_token")).isEmpty()) {
    // Notes belong to an account: log in first, then let the main window's account follow.
    const std::optional<bool> loggedIn = co_await loginDialog(app, app.globalFFI());
    // Both false and an empty answer stop here. The session is tested again because it may have
    // closed while the login dialog was open.
    if (loggedIn != true || !ffi) co_return;
    try {
      co_await app.tavriSolWinManager().call(WindowType::Main, QStringLiteral("refresh_current_user"), QString());
    } catch (const std::exception& e) {
      // A failed refresh is only logged; the note dialog still opens.
      qCDebug(lcToolbarControls) << "refresh_current_user failed:" << e.what();
    }
    if (!ffi) co_return;
  }
  auto task = showAuditDialog(app, SessionDialogTarget{ffi->sessionId, id, &ffi->dialogManager()});
  co_await task;
}

// Reads the clipboard when the typing starts, not when the entry is pressed. After a consent
// dialog, what is typed is the clipboard's text at that later moment; an empty text sends nothing.
QCoro::Task<void> toolbarTypeClipboardNow(QPointer<FFI> ffi) {
  if (!ffi) co_return;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QString text = clipboard ? clipboard->text() : QString();
  if (text.isEmpty()) co_return;
  auto task = toolbarSecretCall(core(ffi->app()).sessionInputString(ffi->sessionId, text), "sessionInputString");
  co_await task;
}

// Typing into a Wayland peer asks for the user's consent first; the typing then follows it.
QCoro::Task<void> toolbarTypeClipboard(QPointer<FFI> ffi, QString id) {
  if (!ffi) co_return;
  AppContext& app = ffi->app();
  const PeerInfo& pi = ffi->ffiModel().peerInfo();
  const bool wayland = pi.platform == QLatin1String("Linux") && pi.isWayland();
  const QString sessionText = waylandSessionText(ffi->sessionId);
  if (shouldShowWaylandKeyboardPrompt(app, mainGetPeerBoolOptionSync(app, id, QStringLiteral("allow-wayland-keyboard")),
                                      sessionText, wayland)) {
    // Switched off before the question opens. The typing is handed over as a callback, so this
    // coroutine ends here without waiting for the answer.
    ffi->inputModel().keyboardInputAllowed = false;
    showWaylandKeyboardInputWarningDialog(sessionText, *ffi, id, [ffi]() { return toolbarTypeClipboardNow(ffi); });
    co_return;
  }
  auto typing = toolbarTypeClipboardNow(ffi);
  co_await typing;
}

void toolbarTakeScreenshot(FFI& ffi) {
  FfiModel& model = ffi.ffiModel();
  SessionTimer& pending = model.screenshotTimer();
  if (pending.isActive()) return;
  const int display = model.peerInfo().currentDisplay;
  // Refused before the timer starts, so this refusal does not block a later try on a single
  // display.
  if (display == -1) {
    msgBox(ffi.app(), ffi.sessionId, QStringLiteral("custom-nook-nocancel-hasclose-info"),
           QStringLiteral("Take screenshot"), QStringLiteral("screenshot-merged-screen-not-supported-tip"), QString(),
           ffi.dialogManager());
    return;
  }
  // The timer's callback is empty: only its being active matters. Until it ends, at most 30
  // seconds after this start, a second request returns early and a rebuilt menu shows "Taking
  // screenshot ..." instead.
  pending.start(kToolbarScreenshotWait, [] {});
  startDetached(core(ffi.app()).sessionTakeScreenshot(ffi.sessionId, display), lcToolbarControls(),
                "sessionTakeScreenshot");
}

// The label has no parent yet; it belongs to whoever receives it. It gets its text once from the
// current state and passes the same update to the subscription. The context is held weakly because
// an update may come after it has gone.
QWidget* toolbarBlockInputLabel(FFI& ffi, const QString& id) {
  auto* label = new QLabel;
  AppContext& app = ffi.app();
  auto& state = BlockInputState::find(app.container(), id);
  const auto update = [label, context = QPointer<AppContext>(&app)](bool blocked) {
    if (!context) return;
    label->setText(translate(*context, blocked ? QStringLiteral("Unblock user input") : QStringLiteral("Block user input")));
  };
  update(state());
  state.subscribe(label, [update](const bool& blocked) { update(blocked); });
  return label;
}

} // namespace

// toolbarControls clears exactly these ids before building. An action added to the builder has to
// be listed here too, or its old handler would stay bound when its entry is left out.
QStringList controlActionIds() {
  return {QStringLiteral("send_ctrl_alt_del"), QStringLiteral("restart_remote"),  QStringLiteral("insert_lock"),
          QStringLiteral("toggle_block_input"), QStringLiteral("switch_sides"),    QStringLiteral("refresh"),
          QStringLiteral("screenshot"),         QStringLiteral("reset_canvas"),    QStringLiteral("send_clipboard_keystrokes")};
}

void handleOsPasswordEditIcon(FFI& ffi) {
  // Set before the dialog opens. The edit icon sits on the "OS Password" entry, so if the same
  // click also triggers the entry, toolbarOsPasswordAction sees the flag and returns without
  // sending a password.
  ffi.ffiModel().osPasswordEditSkip = true;
  QPointer<FFI> weak(&ffi);
  startDetached(showSetOSPassword(ffi.app(), ffi.sessionId, false, ffi.dialogManager(), std::nullopt,
                                  [weak] {
                                    if (weak) weak->ffiModel().osPasswordEditSkip = false;
                                  }),
                lcToolbarControls(), "showSetOSPassword");
}

namespace {

QCoro::Task<void> toolbarOsPasswordAction(QPointer<FFI> ffi) {
  if (!ffi) co_return;
  // The flag works once: it swallows one press and is cleared, so the next press acts normally.
  if (ffi->ffiModel().osPasswordEditSkip) {
    ffi->ffiModel().osPasswordEditSkip = false;
    co_return;
  }
  AppContext& app = ffi->app();
  // Copied because it is used after the wait, when the session object may no longer be there to
  // ask.
  const QUuid sid = ffi->sessionId;
  std::optional<QString> stored;
  try {
    auto read = core(app).sessionGetOption(sid, QStringLiteral("os-password"));
    stored = co_await read;
  } catch (const std::exception&) {
    qCDebug(lcToolbarControls) << "reading the OS password failed";
  }
  if (!ffi) co_return;
  // A failed read and an unset password both become the empty string, and both lead to the dialog
  // below instead of a send.
  const QString password = stored.value_or(QString());
  if (!password.isEmpty()) {
    auto send = toolbarSecretCall(core(app).sessionInputOsPassword(sid, password), "sessionInputOsPassword");
    co_await send;
    co_return;
  }
  auto dialog = showSetOSPassword(app, sid, true, ffi->dialogManager(), QString(), [ffi] {
    if (ffi) ffi->ffiModel().osPasswordEditSkip = false;
  });
  co_await dialog;
}

} // namespace

void handleOsPasswordAction(FFI& ffi) {
  startDetached(toolbarOsPasswordAction(QPointer<FFI>(&ffi)), lcToolbarControls(), "the OS password");
}

namespace {

// The control menu's entries, group by group in menu order; what every group asks of the session is
// read once, before any handler is touched.
class ToolbarControlsBuilder {
public:
  // The members are initialised in declaration order and build on each other: m_pi needs m_model,
  // m_platform needs m_pi and m_bridge needs m_app. Moving a declaration can make one read another
  // before it is set.
  ToolbarControlsBuilder(QWidget* context, const QString& id, FFI& ffi)
      : m_app(ffi.app()), m_ffi(ffi), m_model(ffi.ffiModel()), m_pi(m_model.peerInfo()), m_id(id),
        m_rd(ffi.connType == ConnType::defaultConn),
        m_keyboardKept(!toolbarPermissionWithdrawn(ffi, QStringLiteral("keyboard"))), m_keyboard(m_model.keyboard()),
        m_platform(m_pi.platform), m_weak(&ffi), m_page(context), m_bridge(core(m_app)) {}

  void addElevationAndOsPassword();
  void addKeyboardTyping();
  void addNewConnectionsAndNote();
  void addRemoteKeys();
  void addBlockInput();
  void addSwitchSides();
  void addRefreshAndScreenshot();
  // The entries, with the shortcut handlers of those that have an action.
  std::vector<TTextMenu> finish();

private:
  QString tr(const char* text) const { return translate(m_app, QString::fromUtf8(text)); }
  void text(const char* label, std::function<void()> onPressed, const char* actionId = nullptr);

  AppContext& m_app;
  FFI& m_ffi;
  FfiModel& m_model;
  PeerInfo& m_pi;
  // A reference, valid only while the builder is in use. Handlers that outlive it capture their
  // own copy of the id.
  const QString& m_id;
  const bool m_rd;
  // Not the same as m_keyboard below: this one comes from the permission map, where a missing
  // entry counts as kept, while m_keyboard is the model's own answer. The entries choose between
  // them.
  const bool m_keyboardKept;
  const bool m_keyboard;
  const QString m_platform;
  const QPointer<FFI> m_weak;
  const QPointer<QWidget> m_page;
  TavrisolImpl& m_bridge;
  std::vector<TTextMenu> m_entries;
};

void ToolbarControlsBuilder::text(const char* label, std::function<void()> onPressed, const char* actionId) {
  TTextMenu r;
  r.child = tr(label);
  r.onPressed = std::move(onPressed);
  // Without an action id the field stays empty, and finish() then leaves the entry out of the
  // shortcuts.
  if (actionId) r.actionId = QString::fromLatin1(actionId);
  m_entries.push_back(std::move(r));
}

void ToolbarControlsBuilder::addElevationAndOsPassword() {
  const QPointer<FFI> weak = m_weak;
  // Elevation is offered only while it is possible and the portable service is not already
  // running. The OS password entry below needs just the first two conditions.
  if (m_rd && m_keyboardKept && m_ffi.elevationModel().canElevate && !m_ffi.elevationModel().portableServiceRunning) {
    text("Request Elevation", [weak] {
      if (weak) showRequestElevationDialog(weak->app(), weak->sessionId, weak->dialogManager());
    });
  }
  if (!(m_rd && m_keyboardKept)) return;
  TTextMenu r;
  r.child = tr("OS Password");
  r.onPressed = [weak] {
    if (weak) handleOsPasswordAction(*weak);
  };
  // A factory, so each call makes a new button. The click connection has the button as its context
  // and ends with it, and the session is looked up weakly at the click.
  r.trailingIcon = [weak]() -> QWidget* {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    button->setIconSize(QSize(13, 13)); // the toolkit's edit icon at 0.8
    QObject::connect(button, &QToolButton::clicked, button, [weak] {
      if (weak) handleOsPasswordEditIcon(*weak);
    });
    return button;
  };
  m_entries.push_back(std::move(r));
}

void ToolbarControlsBuilder::addKeyboardTyping() {
  const QPointer<FFI> weak = m_weak;
  const QString id = m_id;
  if (m_rd && m_platform != QLatin1String("Android") && m_keyboardKept) {
    text("Send clipboard keystrokes", [weak, id] {
      if (weak) startDetached(toolbarTypeClipboard(weak, id), lcToolbarControls(), "typing the clipboard");
    }, "send_clipboard_keystrokes");
  }
  // Does not depend on the keyboard permission, unlike the entry above: a stored choice can be
  // reset even when typing is withdrawn.
  if (m_rd && offerWaylandKeyboardChoiceReset(m_ffi, id)) {
    text("wayland-keyboard-input-reset-choice-tip", [weak, id] {
      if (weak) startDetached(resetWaylandKeyboardChoice(*weak, id), lcToolbarControls(), "the Wayland keyboard choice");
    });
  }
}

void ToolbarControlsBuilder::addNewConnectionsAndNote() {
  if (!m_rd) return;
  const QPointer<FFI> weak = m_weak;
  const QPointer<QWidget> page = m_page;
  const QString id = m_id;
  const char* labels[] = {"Transfer file", "View camera", "Terminal", "TCP tunneling"};
  for (int kind = 0; kind < 4; ++kind) {
    TTextMenu r;
    r.child = kind == 2 ? tr(labels[kind]) + QStringLiteral(" (beta)") : tr(labels[kind]);
    // No test of the session is needed here, as toolbarConnectWithToken makes it first. The kind
    // is captured by value, so each entry keeps its own number after the loop.
    r.onPressed = [page, weak, id, kind] {
      startDetached(toolbarConnectWithToken(page, weak, id, kind), lcToolbarControls(), "a new connection");
    };
    m_entries.push_back(std::move(r));
  }
  // Starts as false, so when the query fails the "Note" entry is still offered.
  bool accountDisabled = false;
  try {
    accountDisabled = m_bridge.isDisableAccount();
  } catch (const std::exception& e) {
    qCDebug(lcToolbarControls) << "isDisableAccount failed:" << e.what();
  }
  if (!accountDisabled) {
    text("Note", [weak, id] {
      if (weak) startDetached(toolbarNoteFlow(weak, id), lcToolbarControls(), "the note");
    });
  }
  TTextMenu divider;
  divider.divider = true;
  divider.onPressed = [] {};
  m_entries.push_back(std::move(divider));
}

void ToolbarControlsBuilder::addRemoteKeys() {
  const QPointer<FFI> weak = m_weak;
  const QString id = m_id;
  const QString& platform = m_platform;
  // A Linux peer gets the entry without sasEnabled; other platforms need it. A Windows peer with
  // sasEnabled false therefore has no entry, and its shortcut stays cleared.
  if (m_rd && !m_model.viewOnly && m_keyboard && (platform == QLatin1String("Linux") || m_pi.sasEnabled)) {
    text("Insert Ctrl + Alt + Del", [weak] {
      if (weak)
        startDetached(core(weak->app()).sessionCtrlAltDel(weak->sessionId), lcToolbarControls(), "sessionCtrlAltDel");
    }, "send_ctrl_alt_del");
  }
  // Neither view-only mode nor the keyboard state matters here, only the "restart" permission and
  // the platform.
  if (m_rd && !toolbarPermissionWithdrawn(m_ffi, QStringLiteral("restart")) &&
      (platform == QLatin1String("Linux") || platform == QLatin1String("Windows") || platform == QLatin1String("Mac OS"))) {
    text("Restart remote device", [weak, id] {
      if (!weak) return;
      // Read at the press, so the question shows the names the session holds then and not those
      // from when the menu was built.
      const PeerInfo& p = weak->ffiModel().peerInfo();
      startDetached(showRestartRemoteDevice(weak->app(), PeerNames{p.username, p.hostname}, id, weak->sessionId,
                                            weak->dialogManager()),
                    lcToolbarControls(), "the restart question");
    }, "restart_remote");
  }
  if (m_rd && !m_model.viewOnly && m_keyboard) {
    text("Insert Lock", [weak] {
      if (weak)
        startDetached(core(weak->app()).sessionLockScreen(weak->sessionId), lcToolbarControls(), "sessionLockScreen");
    }, "insert_lock");
  }
}

void ToolbarControlsBuilder::addBlockInput() {
  if (!(m_rd && m_keyboard && !toolbarPermissionWithdrawn(m_ffi, QStringLiteral("block_input")) &&
        m_platform == QLatin1String("Windows")))
    return;
  const QPointer<FFI> weak = m_weak;
  const QString id = m_id;
  // The page registers the peer's state; a menu built before it starts from "not blocked".
  if (!m_app.container().isRegistered<BlockInputState::Value>(BlockInputState::tag(id)))
    BlockInputState::init(m_app.container(), id);
  // The state has to be registered by now: both the label factory and the press handler look it up
  // with find().
  TTextMenu r;
  // A widget factory and not a fixed text, because the wording depends on the state. Once the
  // session has gone it still returns a label, an empty one, and never null.
  r.child = remote_toolbar::WidgetFactory([weak, id]() -> QWidget* {
    return weak ? toolbarBlockInputLabel(*weak, id) : new QLabel;
  });
  r.onPressed = [weak, id] {
    if (!weak) return;
    auto& state = BlockInputState::find(weak->app().container(), id);
    const bool blocked = state();
    // Sends the opposite of the current state: when not blocked, "block-input" goes out and the
    // state becomes true. The state changes at once, without waiting for the call, and so the
    // subscribed labels change with it.
    startDetached(core(weak->app()).sessionToggleOption(weak->sessionId,
                                                        blocked ? QStringLiteral("unblock-input") : QStringLiteral("block-input")),
                  lcToolbarControls(), "sessionToggleOption");
    state.set(!blocked);
  };
  r.actionId = QStringLiteral("toggle_block_input");
  m_entries.push_back(std::move(r));
}

void ToolbarControlsBuilder::addSwitchSides() {
  // The empty version is ruled out before the comparison. A peer at 1.1.9 gets no entry, one at
  // 1.2.0 does.
  if (!(m_rd && m_keyboard && m_platform != QLatin1String("Android") && !m_pi.version.isEmpty() &&
        versionCmp(m_app, m_pi.version, QStringLiteral("1.2.0")) >= 0))
    return;
  const QPointer<FFI> weak = m_weak;
  const QString id = m_id;
  // Only a count of exactly one offers the switch. Starting from 0 means that a failed count hides
  // the entry.
  int64_t sessions = 0;
  try {
    sessions = m_bridge.peerGetSessionsCount(id, int(m_ffi.connType));
  } catch (const std::exception& e) {
    qCDebug(lcToolbarControls) << "peerGetSessionsCount failed:" << e.what();
  }
  if (sessions == 1) {
    text("Switch Sides", [weak, id] {
      if (weak)
        startDetached(showConfirmSwitchSidesDialog(weak->app(), weak->sessionId, id, weak->dialogManager()),
                      lcToolbarControls(), "the switch-sides question");
    }, "switch_sides");
  }
}

void ToolbarControlsBuilder::addRefreshAndScreenshot() {
  const QPointer<FFI> weak = m_weak;
  // Any connection type gets "Refresh" once the peer's version is known; the screenshot below is
  // limited to default and camera connections.
  if (!m_pi.version.isEmpty()) {
    text("Refresh", [weak] {
      if (weak)
        startDetached(sessionRefreshVideo(weak->app(), weak->sessionId, weak->ffiModel().peerInfo()), lcToolbarControls(),
                      "sessionRefreshVideo");
    }, "refresh");
  }
  if (!((m_rd || m_ffi.connType == ConnType::viewCamera) &&
        toolbarCommonSync(m_ffi, "is_screenshot_supported") == QStringLiteral("true")))
    return;
  if (m_model.screenshotTimer().isActive()) {
    TTextMenu r;
    r.child = tr("Taking screenshot") + QStringLiteral(" ...");
    // The entry has no handler, so finish() unbinds the shortcut: neither menu nor key can start a
    // second screenshot while one is pending.
    r.actionId = QStringLiteral("screenshot");
    m_entries.push_back(std::move(r));
  } else {
    text("Take screenshot", [weak] {
      if (weak) toolbarTakeScreenshot(*weak);
    }, "screenshot");
  }
}

std::vector<TTextMenu> ToolbarControlsBuilder::finish() {
  for (const auto& r : m_entries) {
    if (r.actionId.isEmpty()) continue;
    if (r.onPressed)
      m_ffi.shortcutModel().registerAction(r.actionId, std::function<void()>(r.onPressed));
    else
      m_ffi.shortcutModel().unregisterAction(r.actionId);
  }
  // A member is not moved implicitly on return, hence the std::move. It leaves the builder without
  // entries, so finish() is for one call at the end.
  return std::move(m_entries);
}

} // namespace

std::vector<TTextMenu> toolbarControls(QWidget* context, const QString& id, FFI& ffi) {
  // Built before the handlers are cleared, so if reading the session throws here, the old
  // shortcuts stay bound. The calls further down set the order of the menu.
  ToolbarControlsBuilder controls(context, id, ffi);
  // Every control action loses its handler first, whether or not its entry comes back.
  for (const auto& action : controlActionIds()) ffi.shortcutModel().unregisterAction(action);
  controls.addElevationAndOsPassword();
  controls.addKeyboardTyping();
  controls.addNewConnectionsAndNote();
  controls.addRemoteKeys();
  controls.addBlockInput();
  controls.addSwitchSides();
  controls.addRefreshAndScreenshot();
  return controls.finish();
}

// ---- shortcut registration

namespace {

// One refresher group: its action ids and the builder that rebinds their handlers.
struct ToolbarShortcutGroup {
  QStringList actionIds;
  // Takes everything by value: the coroutine may still be waiting after its caller has returned,
  // and each weak pointer can be tested when it resumes.
  std::function<QCoro::Task<void>(QPointer<QWidget> context, QString id, QPointer<FFI> ffi)> build;
  bool builtByPage = false; // the page built it just before registering
};

// Runs an asynchronous builder for its rebinding only.
template <class Records>
QCoro::Task<void> toolbarAwaitBuilder(QCoro::Task<Records> task) {
  auto records = co_await task;
  (void)records;
}

// The lambdas below are coroutines and capture nothing on purpose of lifetime: a coroutine reads
// captures through its closure object, which may be gone when it resumes, while parameters are
// kept in its own frame. A new group should pass what it needs as parameters too.
std::vector<ToolbarShortcutGroup> toolbarShortcutGroups() {
  std::vector<ToolbarShortcutGroup> groups;
  groups.push_back({controlActionIds(),
                    [](QPointer<QWidget> context, QString id, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (ffi) toolbarControls(context.data(), id, *ffi);
                      co_return;
                    },
                    true});
  // The keyboard builder is synchronous; the coroutine around it only gives it the same signature
  // as the asynchronous ones.
  groups.push_back({keyboardToggleActionIds(), [](QPointer<QWidget>, QString, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (ffi) toolbarKeyboardToggles(*ffi);
                      co_return;
                    }});
  groups.push_back({cursorToggleActionIds(), [](QPointer<QWidget>, QString id, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (!ffi) co_return;
                      auto task = toolbarAwaitBuilder(toolbarCursor(id, *ffi));
                      co_await task;
                    }});
  groups.push_back({displayToggleActionIds(), [](QPointer<QWidget>, QString id, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (!ffi) co_return;
                      auto task = toolbarAwaitBuilder(toolbarDisplayToggle(id, *ffi));
                      co_await task;
                    }});
  groups.push_back({viewStyleActionIds(), [](QPointer<QWidget>, QString, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (!ffi) co_return;
                      auto task = toolbarAwaitBuilder(toolbarViewStyle(*ffi));
                      co_await task;
                    }});
  groups.push_back({imageQualityActionIds(), [](QPointer<QWidget>, QString id, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (!ffi) co_return;
                      auto task = toolbarAwaitBuilder(toolbarImageQuality(id, *ffi));
                      co_await task;
                    }});
  groups.push_back({codecActionIds(), [](QPointer<QWidget>, QString, QPointer<FFI> ffi) -> QCoro::Task<void> {
                      if (!ffi) co_return;
                      auto task = toolbarAwaitBuilder(toolbarCodec(*ffi));
                      co_await task;
                    }});
  return groups;
}

} // namespace

void registerToolbarShortcuts(QWidget* context, const QString& id, FFI& ffi) {
  const QPointer<QWidget> page(context);
  const QPointer<FFI> weak(&ffi);
  const auto groups = toolbarShortcutGroups();
  for (const auto& group : groups) {
    // The refresher can run long after this function returns. coroutineWith is given the page,
    // session, id and builder as arguments for the lambda's parameters, so the lambda needs no
    // captures.
    ffi.shortcutModel().registerRefresher(group.actionIds, coroutineWith([](auto page, auto weak, auto id, auto build) -> QCoro::Task<void> {
      // With the session gone there is no shortcut model left to clear either.
      if (!weak) co_return;
      if (page && !weak->closed) {
        auto rebuild = build(page, id, weak);
        co_await rebuild;
      } else {
        // The page has gone: nothing may run its entries any more.
        weak->shortcutModel().clear();
      }
    }, page, weak, id, group.build));
  }
  // Handlers before the first key press; the asynchronous builders are not waited for.
  for (const auto& group : groups)
    if (!group.builtByPage) startDetached(group.build(page, id, weak), lcToolbarControls(), "a toolbar shortcut group");
}

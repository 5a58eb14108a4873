/*
 * Builds the privacy-mode and virtual-display entries of a session's toolbar menu. Privacy entries
 * are worked out once per call from the peer's information, the permission, the view-only flag and
 * the current state; their callbacks send a request through the bridge and note the time, which
 * privacyModeToggledRecently() reads. Virtual-display rows live in a column widget that rebuilds
 * itself when the peer changes. Callbacks hold a QPointer to the session's FFI and do nothing once
 * it is gone.
 */
#include "desktop/widgets/toolbar_privacy.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/shared_state.h"
#include "widgets/toolbar.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/privacy_mode_rules.h"
#include "models/session_ui.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcToolbarPrivacy, "brisen.session.toolbar.privacy")

namespace {

using Json = nlohmann::ordered_json;

// The window's last privacy-mode toggle, in the window's container.
struct PrivacyToggleClock {
  // Empty until the first toggle or the first read through togglePrivacyModeTime().
  std::optional<QDateTime> at;
};

// Creates the clock on first use and returns a reference to the one in the container, so a write
// through it is seen by later callers with the same app.
PrivacyToggleClock& privacyToggleClock(AppContext& app) {
  DependencyContainer& container = app.container();
  if (!container.isRegistered<PrivacyToggleClock>()) container.put(std::make_shared<PrivacyToggleClock>());
  return container.find<PrivacyToggleClock>();
}

bool privacyPermission(FFI& ffi) {
  const auto& perms = ffi.ffiModel().permissions();
  const auto it = perms.find(QStringLiteral("privacy_mode"));
  // A peer that has said nothing about this permission counts as granting it; only an explicit
  // false denies it.
  return it == perms.end() || it->second;
}

// The peer's implementations as [key, name] pairs; none when the peer sends no list (an older peer).
std::optional<std::vector<std::pair<QString, QString>>> privacyImplList(FFI& ffi) {
  const Json& additions = ffi.ffiModel().peerInfo().platformAdditions();
  const auto it = additions.find("supported_privacy_mode_impl");
  if (it == additions.end() || it->is_null()) return std::nullopt;
  // From here on the result is a list, perhaps an empty one. The caller treats that differently
  // from no list: an empty list offers no entry, no list offers the plain toggle.
  std::vector<std::pair<QString, QString>> impls;
  if (!it->is_array()) {
    qCDebug(lcToolbarPrivacy) << "the peer's privacy-mode implementation list is not a list; none offered";
    return impls;
  }
  for (const Json& item : *it) {
    // One bad item does not spoil the rest, and extra elements are ignored:
    // [["a","A"],["b"],["c","C",1]] gives the pairs for a and c.
    if (!item.is_array() || item.size() < 2 || !item[0].is_string() || !item[1].is_string()) {
      qCDebug(lcToolbarPrivacy) << "a privacy-mode implementation that is not a pair of texts is left out";
      continue;
    }
    impls.emplace_back(QString::fromStdString(item[0].get<std::string>()),
                       QString::fromStdString(item[1].get<std::string>()));
  }
  return impls;
}

bool privacyIsMultiUiSession(FFI& ffi) {
  try {
    return ffi.app().platformFFI().ffiBind().sessionIsMultiUiSession(ffi.sessionId);
  } catch (const std::exception& e) {
    qCDebug(lcToolbarPrivacy).noquote() << "asking whether the session is a multi-UI one failed:" << e.what();
    // A failed query counts as a session with a single UI, so the display check then depends on
    // the current display alone.
    return false;
  }
}

// Turning privacy mode on is refused while another display than the first is shown, unless the
// peer keeps display switching possible in privacy mode.
bool privacyDisplayCheck(FFI& ffi, const QString& key, bool on) {
  // Turning off is never refused, so the user cannot get stuck in privacy mode because of the
  // display shown.
  if (!on) return true;
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  if (allowDisplaySwitchInPrivacyMode(ffi.app(), pi, key)) return true;
  // The first display is index 0. In a multi-UI session that is not enough, since other displays
  // may be open in other windows.
  if (pi.currentDisplay == 0 && !privacyIsMultiUiSession(ffi)) return true;
  // The refusal holds even if no message box handler is set; the user is then just not told why.
  if (ffi.ui().msgBox)
    ffi.ui().msgBox(ffi.sessionId, QStringLiteral("custom-nook-nocancel-hasclose"), QStringLiteral("info"),
                    QStringLiteral("Please switch to Display 1 first"), QString(), ffi.dialogManager(), MsgBoxOptions());
  return false;
}

using PrivacyToggle = std::function<void(QUuid sessionId, const QString& option)>;

// Makes the single "Privacy mode" entry. A state that is not empty means the mode is on. An entry
// without onChanged is disabled.
TToggleMenu privacyDefaultEntry(FFI& ffi, const QString& state, PrivacyToggle toggle, const QString& key) {
  TToggleMenu entry;
  entry.child = translate(ffi.app(), QStringLiteral("Privacy mode"));
  entry.value = !state.isEmpty();
  // Without the permission the entry stays usable while the mode is on, so that it can still be
  // turned off. View-only disables it in either case.
  const bool enabled = !ffi.ffiModel().viewOnly && (privacyPermission(ffi) || !state.isEmpty());
  if (enabled) {
    QPointer<FFI> weak(&ffi);
    entry.onChanged = [weak, toggle = std::move(toggle), key](std::optional<bool> v) {
      if (!v || !weak) return;
      // The session id is read from the live FFI at the time of the press, and toggle runs only
      // after the display check has passed.
      if (privacyDisplayCheck(*weak, key, *v)) toggle(weak->sessionId, QStringLiteral("privacy-mode"));
    };
  }
  return entry;
}

// The callers here use index 1 to 4 for a given display, 0 to add or remove one from a count, and
// -1 with off to remove all. onClick may be empty; it is called after the request is handed over
// and does not depend on its outcome.
void privacyToggleVirtualDisplay(FFI& ffi, int index, bool on, const std::function<void()>& onClick) {
  startDetached(ffi.app().platformFFI().ffiBind().sessionToggleVirtualDisplay(ffi.sessionId, index, on),
                lcToolbarPrivacy(), "a virtual display");
  if (onClick) onClick();
}

// The entries of the virtual displays as they are now; disabled while privacy mode is on.
std::vector<remote_toolbar::MenuEntry> virtualDisplayEntries(FFI& ffi, const QString& id,
                                                             const std::function<void()>& onClick) {
  using namespace remote_toolbar;
  std::vector<MenuEntry> entries;
  AppContext& app = ffi.app();
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  // Taken once for this set of entries, so a later change of the mode shows only when the entries
  // are built again.
  const bool privacyOn = !peerPrivacyMode(app.container(), id).isEmpty();
  QPointer<FFI> weak(&ffi);
  if (pi.isTavrisolIdd()) {
    // The numbers of the displays in use: {1, 3} ticks boxes 1 and 3 and leaves 2 and 4 clear.
    const std::vector<int> plugged = pi.TavrisolVirtualDisplays();
    for (int n = 1; n <= 4; ++n) {
      CkbMenuButton box;
      box.ffi = &ffi;
      box.value = std::find(plugged.begin(), plugged.end(), n) != plugged.end();
      box.child = translate(app, QStringLiteral("Virtual display")) + QLatin1Char(' ') + QString::number(n);
      if (!privacyOn)
        box.onChanged = [weak, n, onClick](bool v) {
          if (weak) privacyToggleVirtualDisplay(*weak, n, v, onClick);
        };
      entries.emplace_back(std::move(box));
    }
    entries.emplace_back(MenuDivider{});
    MenuButton plugOut;
    plugOut.ffi = &ffi;
    plugOut.child = translate(app, QStringLiteral("Plug out all"));
    if (!privacyOn)
      plugOut.onPressed = [weak, onClick] {
        if (weak) privacyToggleVirtualDisplay(*weak, -1, false, onClick);
      };
    entries.emplace_back(std::move(plugOut));
  } else if (pi.isAmyuniIdd()) {
    // This driver gives only a count, so instead of numbered boxes there is a minus button, the
    // number and a plus button.
    const int count = pi.amyuniVirtualDisplayCount();
    // The row is made each time the builder runs, with the count and privacy state captured here.
    // It has no parent yet; whoever calls the builder takes it over.
    entries.emplace_back(MenuWidget{[weak, count, privacyOn, onClick]() -> QWidget* {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("amyuniVirtualDisplays"));
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(remote_toolbar::ToolbarTheme::entryHPadding, 0,
                                 remote_toolbar::ToolbarTheme::entryHPadding, 0);
      const auto makeButton = [row](const QString& name, const QString& text, bool enabled,
                                    std::function<void()> press) {
        auto* button = new QToolButton(row);
        button->setObjectName(name);
        button->setText(text);
        button->setAutoRaise(true);
        button->setEnabled(enabled);
        // The button is its own connection context, so the handler goes away with it.
        QObject::connect(button, &QToolButton::clicked, button, [press = std::move(press)] { press(); });
        return button;
      };
      // Minus is off at 0 and plus is off at 4, which keeps the count from being asked out of that
      // range.
      layout->addWidget(makeButton(QStringLiteral("virtualDisplayMinus"), QStringLiteral("\u2212"),
                                   !privacyOn && count != 0, [weak, onClick] {
                                     if (weak) privacyToggleVirtualDisplay(*weak, 0, false, onClick);
                                   }));
      auto* number = new QLabel(QString::number(count), row);
      number->setObjectName(QStringLiteral("virtualDisplayCount"));
      number->setAlignment(Qt::AlignCenter);
      layout->addWidget(number, 1);
      layout->addWidget(makeButton(QStringLiteral("virtualDisplayPlus"), QStringLiteral("+"),
                                   !privacyOn && count != 4, [weak, onClick] {
                                     if (weak) privacyToggleVirtualDisplay(*weak, 0, true, onClick);
                                   }));
      return row;
    }});
    entries.emplace_back(MenuDivider{});
    MenuButton plugOut;
    plugOut.ffi = &ffi;
    plugOut.child = translate(app, QStringLiteral("Plug out all"));
    // Also disabled at a count of 0, when there is nothing to plug out.
    if (!privacyOn && count != 0)
      plugOut.onPressed = [weak, onClick] {
        if (weak) privacyToggleVirtualDisplay(*weak, -1, false, onClick);
      };
    entries.emplace_back(std::move(plugOut));
  }
  return entries;
}

} // namespace

namespace {

// The virtual-display rows in a column of the menu, built again whenever the peer's privacy mode or
// its information changes while the menu is open.
class VirtualDisplayColumn : public QWidget {
public:
  VirtualDisplayColumn(FFI& ffi, QString id, std::function<void()> onClick)
      : m_ffi(&ffi), m_id(std::move(id)), m_onClick(std::move(onClick)) {
    setObjectName(QStringLiteral("virtualDisplayMenu"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    DependencyContainer& container = ffi.app().container();
    // The privacy state is subscribed to only if it is registered for this peer. Otherwise the
    // column still follows changes of the peer's information.
    if (container.isRegistered<PrivacyModeState::Value>(PrivacyModeState::tag(m_id)))
      PrivacyModeState::find(container, m_id).subscribe(this, [this](const QString&) { rebuild(); });
    connect(&ffi.ffiModel().peerInfo(), &PeerInfo::changed, this, [this] { rebuild(); });
    rebuild();
  }

private:
  void rebuild() {
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. Old rows are hidden at once, so they are not seen beside the new ones.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater(); // a row may be running the press that brought us here
      }
      delete item;
    }
    // If the session is gone the column stays empty.
    if (!m_ffi) return;
    for (const remote_toolbar::MenuEntry& entry : virtualDisplayEntries(*m_ffi, m_id, m_onClick)) {
      QWidget* row = remote_toolbar::buildEntryWidget(m_ffi->app(), entry, this);
      // An entry may yield no widget, and is then skipped.
      if (!row) continue;
      remote_toolbar::buildPointerTrackWidget(*row, *m_ffi);
      m_layout->addWidget(row);
    }
  }

  // Weak, because a rebuild can be triggered after the session has ended.
  QPointer<FFI> m_ffi;
  QString m_id;
  std::function<void()> m_onClick;
  QVBoxLayout* m_layout = nullptr;
};

} // namespace

// The result depends on the peer's list. No list gives one plain toggle, an empty list gives
// nothing, one implementation gives one "Privacy mode" entry bound to its key, and several give
// one entry each under their own names.
std::vector<TToggleMenu> toolbarPrivacyMode(const QString& privacyModeState, FFI& ffi) {
  const QString& state = privacyModeState;
  const bool permission = privacyPermission(ffi);
  // Without the permission there is nothing to turn on, and with an empty state nothing to turn
  // off.
  if (!permission && state.isEmpty()) return {};
  AppContext* app = &ffi.app();
  const auto impls = privacyImplList(ffi);
  if (!impls) {
    // Without a list there is no implementation key to send, so the option is toggled by its name.
    // The key passed below serves only the display check.
    auto toggle = [app](QUuid sessionId, const QString& option) {
      startDetached(app->platformFFI().ffiBind().sessionToggleOption(sessionId, option), lcToolbarPrivacy(),
                    "privacy mode");
      setTogglePrivacyModeTime(*app, QDateTime::currentDateTime());
    };
    return {privacyDefaultEntry(ffi, state, toggle, QStringLiteral("privacy_mode_impl_mag"))};
  }
  if (impls->empty()) return {};
  if (impls->size() == 1) {
    const QString key = impls->front().first;
    // The direction is fixed from the state when the entry is built, not from the value the
    // checkbox reports. The entry must therefore be built again after the state changes, or it
    // would repeat the same request.
    const bool on = state.isEmpty();
    auto toggle = [app, key, on](QUuid sessionId, const QString&) {
      startDetached(app->platformFFI().ffiBind().sessionTogglePrivacyMode(sessionId, key, on), lcToolbarPrivacy(),
                    "privacy mode");
      setTogglePrivacyModeTime(*app, QDateTime::currentDateTime());
    };
    return {privacyDefaultEntry(ffi, state, toggle, key)};
  }
  std::vector<TToggleMenu> entries;
  const bool viewOnly = ffi.ffiModel().viewOnly;
  QPointer<FFI> weak(&ffi);
  for (const auto& [key, name] : *impls) {
    // Without the permission only the active implementation is left, to be turned off.
    if (!permission && key != state) continue;
    TToggleMenu entry;
    entry.child = translate(*app, name);
    // The state holds the key of the active implementation, so at most one distinct key is ticked.
    entry.value = state == key;
    if (!viewOnly && (permission || state == key)) {
      entry.onChanged = [weak, key = key, permission](std::optional<bool> v) {
        if (!v || !weak) return;
        // Guards the entry that is shown without the permission: it accepts being turned off but
        // not on.
        if (*v && !permission) return;
        if (!privacyDisplayCheck(*weak, key, *v)) return;
        // Noted only after every check has passed, so a refused press does not count as a recent
        // toggle.
        setTogglePrivacyModeTime(weak->app(), QDateTime::currentDateTime());
        startDetached(weak->app().platformFFI().ffiBind().sessionTogglePrivacyMode(weak->sessionId, key, *v),
                      lcToolbarPrivacy(), "privacy mode");
      };
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The menu needs a Windows peer with an installed copy and one of the two known virtual-display
// drivers; failing one of these hides it.
bool showVirtualDisplayMenu(FFI& ffi) {
  const PeerInfo& pi = ffi.ffiModel().peerInfo();
  return pi.platform == QLatin1String("Windows") && pi.isInstalled() && (pi.isTavrisolIdd() || pi.isAmyuniIdd());
}

std::vector<remote_toolbar::MenuEntry> getVirtualDisplayMenuChildren(FFI& ffi, const QString& id,
                                                                     std::function<void()> onClick) {
  if (!showVirtualDisplayMenu(ffi)) return {};
  QPointer<FFI> weak(&ffi);
  // Returns one entry whose widget is made when the menu is built, not now. If the session has
  // ended by then, the builder returns null and no row appears.
  return {remote_toolbar::MenuWidget{[weak, id, onClick]() -> QWidget* {
    if (!weak) return nullptr;
    return new VirtualDisplayColumn(*weak, id, onClick);
  }}};
}

QDateTime togglePrivacyModeTime(AppContext& app) {
  PrivacyToggleClock& clock = privacyToggleClock(app);
  // The first read stores a time one hour back, so a window where nothing was toggled is far
  // outside the three-second limit below.
  if (!clock.at) clock.at = QDateTime::currentDateTime().addSecs(-3600);
  return *clock.at;
}

void setTogglePrivacyModeTime(AppContext& app, const QDateTime& at) { privacyToggleClock(app).at = at; }

bool privacyModeToggledRecently(AppContext& app) {
  // The limit is inclusive: 3000 ms after a toggle still counts as recent, 3001 ms does not.
  return togglePrivacyModeTime(app).msecsTo(QDateTime::currentDateTime()) <= 3000;
}

#pragma once
// Small per-peer observable states that a session's pages, toolbar and tab headers share by peer id.
// They live in the window's dependency container under a tag of a fixed prefix and the peer id.

#include "context/dependency_container.h"
#include "foundation/rx.h"

#include <QString>

#include <functional>

template <typename Derived, typename V> struct PeerState {
  using Value = Rx<V>;
  static QString tag(const QString& id) { return QString::fromLatin1(Derived::kPrefix) + id; }
  // Registers the initial value, or resets a registered one (unless the state keeps its value).
  static void init(DependencyContainer& container, const QString& id) {
    const QString t = tag(id);
    if (container.isRegistered<Value>(t)) {
      if (!Derived::kKeepOnInit) container.find<Value>(t).set(Derived::initial());
      return;
    }
    container.put(std::make_shared<Value>(Derived::initial()), t);
  }
  static Value& find(const DependencyContainer& container, const QString& id) { return container.find<Value>(tag(id)); }
  // Null when the state is not registered.
  static Value* tryFind(const DependencyContainer& container, const QString& id) {
    return container.tryFind<Value>(tag(id));
  }
  // Removes the state when it is registered; nothing otherwise. ("delete" is a keyword here.)
  static void remove(DependencyContainer& container, const QString& id) {
    const QString t = tag(id);
    if (container.isRegistered<Value>(t)) container.remove<Value>(t);
  }
};

#define BRISEN_PEER_STATE(Name, Type, prefix, initialValue, keep)                                                     \
  struct Name : PeerState<Name, Type> {                                                                                \
    static constexpr const char* kPrefix = prefix;                                                                     \
    static constexpr bool kKeepOnInit = keep;                                                                          \
    static Type initial() { return initialValue; }                                                                     \
  };

BRISEN_PEER_STATE(PrivacyModeState, QString, "privacy_mode_", QString(), true)
BRISEN_PEER_STATE(BlockInputState, bool, "block_input_", false, false)
BRISEN_PEER_STATE(CurrentDisplayState, int, "current_display_", 0, false)
BRISEN_PEER_STATE(KeyboardEnabledState, bool, "keyboard_enabled_", true, false)
BRISEN_PEER_STATE(ShowRemoteCursorState, bool, "show_remote_cursor_", false, false)
BRISEN_PEER_STATE(ShowRemoteCursorLockState, bool, "show_remote_cursor_lock_", false, false)
BRISEN_PEER_STATE(RemoteCursorMovedState, bool, "remote_cursor_moved_", false, false)
BRISEN_PEER_STATE(FingerprintState, QString, "fingerprint_", QString(), false)
BRISEN_PEER_STATE(UnreadChatCountState, int, "unread_chat_count_", 0, false)
#undef BRISEN_PEER_STATE

// A session option shown as a shared flag; the one in use is "zoom-cursor".
struct PeerBoolOption {
  using Value = Rx<bool>;
  static QString tag(const QString& option, const QString& id) { return QStringLiteral("peer_{%1}_%2").arg(option, id); }
  // The callback gives the initial value; the flag starts false either way.
  static void init(DependencyContainer& container, const QString& option, const QString& id,
                   const std::function<bool()>& initialValue);
  static Value& find(const DependencyContainer& container, const QString& option, const QString& id);
  static void remove(DependencyContainer& container, const QString& option, const QString& id);
};
inline constexpr const char* kZoomCursorOption = "zoom-cursor";

// How a session is connected, as the core reports it.
class ConnectionType {
public:
  static constexpr const char* kInvalid = "InvalidValueStr";
  Rx<QString> secure{QString::fromLatin1(kInvalid)};
  Rx<QString> direct{QString::fromLatin1(kInvalid)};
  Rx<QString> streamType{QString::fromLatin1(kInvalid)};

  void setSecure(bool v) { secure.set(v ? QStringLiteral("secure") : QStringLiteral("insecure")); }
  void setDirect(bool v) { direct.set(v ? QString() : QStringLiteral("_relay")); }
  void setStreamType(const QString& v) { streamType.set(v); }
  bool isValid() const {
    const QString invalid = QString::fromLatin1(kInvalid);
    return secure() != invalid && direct() != invalid && streamType() != invalid;
  }
};

struct ConnectionTypeState {
  static QString tag(const QString& id) { return QStringLiteral("connection_type_") + id; }
  static void init(DependencyContainer& container, const QString& id); // keeps an existing one
  static ConnectionType& find(const DependencyContainer& container, const QString& id);
  static ConnectionType* tryFind(const DependencyContainer& container, const QString& id) {
    return container.tryFind<ConnectionType>(tag(id));
  }
  static void remove(DependencyContainer& container, const QString& id);
};

// Number of remote-desktop tabs of the window; one per window.
struct RemoteCountState {
  static QString tag() { return QStringLiteral("remote_count_"); }
  static void init(DependencyContainer& container);
  static Rx<int>& find(const DependencyContainer& container);
};

void initSharedStates(DependencyContainer& container, const QString& id);
void removeSharedStates(DependencyContainer& container, const QString& id);

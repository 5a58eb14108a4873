#pragma once
// Session shortcuts: the per-window shortcut settings (the stored configuration, parsed once per
// text, and the writers of its two switches) and the per-session registry of action handlers that
// runs a fired action id, whether the core or the local dispatcher recognised the shortcut.

#include "models/completer.h"
#include "models/shortcut_config.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)

class TavrisolImpl;

// What the shortcut settings need of the core; the window's bridge in the program.
class ShortcutStore {
public:
  virtual ~ShortcutStore() = default;
  virtual QString readOption() = 0; // the local option "keyboard-shortcuts", synchronous
  virtual QCoro::Task<void> writeOption(QString text) = 0;
  virtual void reloadShortcuts() = 0; // makes the core read the option again
  virtual QString defaultBindings() = 0; // the core's defaults, a JSON array text
};

// The store over a window's bridge (asked for on each use: the window builds it after this).
class CoreShortcutStore : public ShortcutStore {
public:
  explicit CoreShortcutStore(std::function<TavrisolImpl&()> bridge) : m_bridge(std::move(bridge)) {}
  QString readOption() override;
  QCoro::Task<void> writeOption(QString text) override;
  void reloadShortcuts() override;
  QString defaultBindings() override;

private:
  std::function<TavrisolImpl&()> m_bridge;
};

// The window's shortcut configuration: what is static to the shortcut model elsewhere lives here,
// once per window.
class ShortcutSettings {
public:
  explicit ShortcutSettings(ShortcutStore& store) : m_store(store) {}

  // The option is read on every call and parsed again only when its text changed. Active: with
  // the bindings the platform cannot run removed.
  const ShortcutConfig& config(bool active = false);
  bool isEnabled() { return config().enabled(); }
  bool isPassThrough() { return config().passThrough(); }
  // Write one switch into the stored object (other keys kept), then have the core re-read it.
  // Turning shortcuts on for the first time seeds the core's defaults; a failure to read those
  // stores nothing.
  QCoro::Task<void> setEnabled(bool value);
  QCoro::Task<void> setPassThrough(bool value);

  static ShortcutPlatformCapabilities currentPlatformCapabilities() { return ShortcutPlatformCapabilities(); }

  // Runs a change of the stored option once every change started before it has ended. Each change
  // reads the whole option and writes it back: two at once would each write what they read, and
  // the later write would lose the other's change.
  QCoro::Task<void> inTurn(std::function<QCoro::Task<void>()> change);

private:
  QCoro::Task<void> writeSwitch(const char* key, bool value);
  QCoro::Task<void> writeSwitchNow(const char* key, bool value);

  ShortcutStore& m_store;
  std::optional<QString> m_parsedText;
  ShortcutConfig m_config;
  ShortcutConfig m_activeConfig;
  std::shared_ptr<DoneCompleter> m_lastChange; // the newest change started
  std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true); // gone with this object
};

// One session's registry of action handlers.
class ShortcutModel {
public:
  using Action = std::function<QCoro::Task<void>()>;

  // `sessionOpen` answers whether the owning session object still exists and is not closed.
  explicit ShortcutModel(std::function<bool()> sessionOpen);
  ~ShortcutModel();
  ShortcutModel(const ShortcutModel&) = delete;
  ShortcutModel& operator=(const ShortcutModel&) = delete;

  // Nothing is registered once the session is gone or closed. A later registration replaces.
  void registerAction(const QString& actionId, Action handler);
  void registerAction(const QString& actionId, std::function<void()> handler);
  void registerRefresher(const QStringList& actionIds, Action refresher);
  // Drops the action's handler (its refresher stays).
  void unregisterAction(const QString& actionId) { m_handlers.erase(actionId); }

  // Runs the action (refresher first); failures are logged, never thrown. onTriggered starts it
  // and returns; triggered can be awaited.
  void onTriggered(const QString& actionId);
  QCoro::Task<void> triggered(QString actionId);
  void clear();

private:
  bool hasHandler(const QString& actionId) const { return m_handlers.count(actionId) > 0; }

  std::function<bool()> m_sessionOpen;
  std::map<QString, std::shared_ptr<Action>> m_handlers;
  std::map<QString, std::shared_ptr<Action>> m_refreshers;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool hasHandler(const ShortcutModel& self, const QString& actionId) { return self.hasHandler(actionId); }
  };
};

#pragma once
// Keeps the display awake while a page of this window asks for it: the remote, camera and
// file-transfer pages enable it with their own key when they start or their window is restored, and
// disable it when they end or their window is minimised. One per window, in its container.

#include <QString>

#include <memory>
#include <set>

class AppContext;
class Wakelock;

class WakelockManager {
public:
  explicit WakelockManager(AppContext& app);
  ~WakelockManager();
  WakelockManager(const WakelockManager&) = delete;
  WakelockManager& operator=(const WakelockManager&) = delete;

  // Nothing when the local option "keep-awake-during-outgoing-sessions" is "N".
  void enable(const QString& key);
  // Whatever the option; the lock goes off with the last key.
  void disable(const QString& key);

private:
  void toggle(bool enable);

  AppContext& m_app;
  std::unique_ptr<Wakelock> m_wakelock;
  std::set<QString> m_enabledKeys;
  bool m_enabled = false;

  bool isEnabled() const { return m_enabled; }
  bool holds(const QString& key) const { return m_enabledKeys.count(key) > 0; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isEnabled(const WakelockManager& self) { return self.isEnabled(); }
    static bool holds(const WakelockManager& self, const QString& key) { return self.holds(key); }
  };
};

// The window's manager, made on first use.
WakelockManager& wakelockManager(AppContext& app);

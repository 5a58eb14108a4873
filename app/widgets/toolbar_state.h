#pragma once
// The per-tab state of a session window's floating toolbar: pinned (one stored value for every
// session, read once when the state is made), collapsed to its handle, or hidden altogether. The
// in-memory flags and the session's stored toggles are flipped apart and never read back. The tab
// menu and the session's shortcuts switch it; the toolbar draws it.

#include "foundation/rx.h"
#include "models/shortcut_actions.h"

#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>

class AppContext;

class ToolbarState : public ShortcutActionToolbar {
public:
  // Reads the stored pin ("remoteMenubarState"): not pinned when it is empty or does not read.
  explicit ToolbarState(AppContext& app);
  ~ToolbarState() override;

  bool pin() const { return m_pin.value(); }
  Rx<bool>& pinValue() { return m_pin; }
  Rx<bool> collapse{false};
  Rx<bool> hide{false};
  // The session's stored collapse and hide have been read (or failed to read).
  Rx<bool> initialized{false};

  // Reads the session's "collapse_toolbar" and "hide-toolbar" once; later calls return at once. A
  // failed read leaves both off, marks the state initialized and throws on to the caller, which
  // keeps the state alive until it ends.
  QCoro::Task<void> init(QUuid sessionId);

  // Flips the pin and stores it (not awaited).
  void switchPin() override;
  // Asks the core to toggle the session's "hide-toolbar" (not awaited), then flips `hide`.
  void switchHide(const QUuid& sessionId) override;
  // The same with "collapse_toolbar" and `collapse`.
  void switchCollapse(const QUuid& sessionId);

private:
  void toggleSessionOption(const QUuid& sessionId, const QString& name);

  QPointer<AppContext> m_app;
  Rx<bool> m_pin{false};
  bool m_initializing = false;
  // Cleared when the state goes: a core reply may resume init after that (the window's end fails it).
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#pragma once
// The runner's top-level window: hosts the engine's view for the app code, registers the plugins,
// opens the host channel and keeps nudging the view until the engine has drawn its first frame.

#include "os/cursor.h"
#include "runner/win32_window.h"

#include <uiengine/project.h>

#include <memory>

class CasementPlugin;

namespace uiengine {
class MethodChannel;
class ViewController;
} // namespace uiengine

inline constexpr uintptr_t kRedrawTimerId = 64277;
inline constexpr int kRedrawTimerIntervalMs = 200;
inline constexpr uint32_t kRedrawTimerMaxTicks = 25;

class EngineWindow : public Win32Window {
public:
  explicit EngineWindow(const uiengine::Project& project,
                        std::unique_ptr<os::CursorAccess> cursor = std::make_unique<os::SystemCursor>());
  ~EngineWindow() override;

  uiengine::ViewController* viewController() const { return m_controller.get(); }
  // The multi-window plugin of this process: its session windows live as long as this window.
  CasementPlugin* casement() const { return m_casement.get(); }
  bool firstFrameSeen() const { return m_firstFrameSeen; }
  uint32_t redrawTickCount() const { return m_redrawTicks; }

protected:
  MessageResult HandleMessage(WindowHandle window, uint32_t message, MessageWord word, MessageLong param) override;
  bool OnCreated() override;
  void OnDestroyed() override;

  // What the redraw timer does to the engine and its view.
  virtual void ForceRedraw();
  virtual void NudgeView();

private:
  MessageResult OnRedrawTimer(WindowHandle window);

  uiengine::Project m_project;
  std::unique_ptr<os::CursorAccess> m_cursor;
  std::unique_ptr<CasementPlugin> m_casement; // ends before the engine it is registered on
  std::unique_ptr<uiengine::ViewController> m_controller;
  std::unique_ptr<uiengine::MethodChannel> m_hostChannel;
  bool m_firstFrameSeen = false;
  uint32_t m_redrawTicks = 0;
};

// Makes the engine lay out and draw its view: shows it if hidden, then sizes it to width 0 and back.
void NudgeViewWindow(QWidget* view);

#pragma once
// A plain top-level window with DPI-aware placement, one embedded child that fills it and an
// optional quit-when-closed rule. Qt's events on the window arrive as messages (window_message.h)
// at the virtual HandleMessage, so subclasses work in that model.

#include "runner/window_message.h"
#include "runner/work_area.h"

#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

// The class name under which the runner's windows are found by other processes.
inline constexpr const char* kWindowClassName = "ENGINE_RUNNER_WIN32_WINDOW";

class Win32Window {
public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden at the given place and size (logical pixels), then runs OnCreated.
  bool Create(const QString& title, const Point& origin, const Size& size, bool showInTaskbar);
  // Runs OnDestroyed and destroys the window if there is one.
  void Destroy();
  // The child fills the client area and takes the keyboard focus.
  void EmbedChild(QWidget* content);
  void SetQuitWhenClosed(bool quitWhenClosed) { m_quitWhenClosed = quitWhenClosed; }

  WindowHandle GetHandle() const { return m_window; }
  QRect GetClientArea() const;

  // Delivers a message to the object the window was created for (or default processing).
  static MessageResult WindowProc(WindowHandle window, uint32_t message, MessageWord word, MessageLong param);

  // Process-wide state shared by all runner windows.
  static int LiveObjectCount();
  static bool IsWindowClassRegistered();
  static QIcon WindowClassIcon();

protected:
  virtual MessageResult HandleMessage(WindowHandle window, uint32_t message, MessageWord word, MessageLong param);
  virtual bool OnCreated() { return true; }
  virtual void OnDestroyed() {}

private:
  QPointer<QWidget> m_window;
  QPointer<QWidget> m_child;
  bool m_quitWhenClosed = false;
};

// What the window system does with a message nobody handled.
MessageResult DefaultWindowProc(WindowHandle window, uint32_t message, MessageWord word, MessageLong param);
// Sends the destroy message and removes the window.
void DestroyWindow(WindowHandle window);

// Timers that deliver the timer message with their id to the window, every interval.
void SetWindowTimer(WindowHandle window, uintptr_t id, int intervalMs);
void KillWindowTimer(WindowHandle window, uintptr_t id);
bool IsWindowTimerActive(WindowHandle window, uintptr_t id);

#pragma once
// What a window's code implements to hear its own window's events from the multi-window plugin.
// Every event reaches onWindowEvent with its name first, then the hook of that name, if any.

#include <QString>

class MultiWindowListener {
public:
  virtual ~MultiWindowListener() = default;
  virtual void onWindowEvent(const QString& eventName) {}
  virtual void onWindowClose() {} // a close request while closing is prevented
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}
  virtual void onWindowResize() {}
  virtual void onWindowResized() {}
  virtual void onWindowMove() {}
  virtual void onWindowMoved() {}
  virtual void onWindowEnterFullScreen() {}
  virtual void onWindowLeaveFullScreen() {}
};

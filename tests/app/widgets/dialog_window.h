#pragma once
// A window as the runner hosts it, started against the stand-in core, with helpers to find the
// dialogs over it and to type into the one on top. Compiled once (brisen_app_fixtures).

#include "context/app_context.h"
#include "window_host.h"

#include <uiengine/engine.h>

#include <QList>
#include <QPoint>
#include <QStringList>

class CustomAlertDialog;
class OverlayDialogManager;
class QAbstractButton;
struct WindowStartOptions;

AppContext::Options standInCoreOptions();

struct DialogWindow {
  explicit DialogWindow(const QStringList& args = {});
  // A window whose start routines hand these to their pages.
  DialogWindow(const QStringList& args, const WindowStartOptions& start);
  // Starts the window and shows it active, so that keys reach the focused element.
  bool start();
  // Waits until the window's own tab frame has read the window's maximised state (half a second
  // after the window starts); true at once for a window without one. A test's own frame on this
  // window sets that state too, and the late read would undo it.
  bool maximizedRead();
  // Writes the frame the start placed at once, through the window's own tab frame, rather than a quiet
  // second later, when a loaded machine may have the test counting or storing frames itself.
  bool saveStartFrame();

  OverlayDialogManager& manager();

  // The dialog frames up now, the newest last.
  QList<CustomAlertDialog*> dialogs() const;
  CustomAlertDialog* top() const;
  // The texts of the toasts over the window, oldest first.
  QStringList toastTexts() const;
  // Waits until the top dialog holds the keyboard.
  bool topHasFocus() const;
  // Types a key into whatever has the focus (the window itself when nothing has).
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  // Clicks what lies at that point of the window, as a real click would reach it.
  void clickAt(QPoint inHost);
  // Clicks what lies at the centre of that widget of the window.
  void clickOn(const QWidget* widget);
  // Clicks the window's own close button; true once the question it asks is up with the keys.
  bool askToClose();

  uiengine::Engine engine;
  HostWindow host{engine};
  AppContext* app = nullptr;
  // The URLs the window opened: a test window never starts a browser.
  QStringList launched;
};

QStringList buttonTexts(const CustomAlertDialog* frame);
QAbstractButton* buttonNamed(const CustomAlertDialog* frame, const QString& prefix);

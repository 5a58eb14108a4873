#pragma once
// A window as the runner hosts it, started against the stand-in core, with helpers to find the
// dialogs over it and to type into the one on top.

#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_manager.h"
#include "context/app_context.h"
#include "main/window_start.h"
#include "wait_until.h"
#include "window_host.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <algorithm>

inline AppContext::Options standInCoreOptions() {
  AppContext::Options options;
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  return options;
}

struct DialogWindow {
  explicit DialogWindow(const QStringList& args = {}) {
    new uiengine::EngineView(engine, &host);
    host.resize(900, 700);
    registerWindowManagerPlugin(engine);
    app = makeWindowContext(engine, args, standInCoreOptions()).release(); // owned by the engine
  }
  // Starts the window and shows it active, so that keys reach the focused element.
  bool start() {
    WindowStart::of(*app).start();
    if (!QTest::qWaitFor([&] { return app->started(); })) return false;
    host.show();
    host.raise();
    host.activateWindow();
    QApplication::setActiveWindow(&host);
    return QTest::qWaitForWindowActive(&host);
  }

  OverlayDialogManager& manager() { return windowDialogManager(*app); }

  // The dialog frames up now, the newest last.
  QList<CustomAlertDialog*> dialogs() const {
    QList<CustomAlertDialog*> out;
    for (QObject* child : host.children()) {
      auto* entry = qobject_cast<DialogOverlayEntry*>(child);
      if (!entry || !entry->isVisible()) continue;
      if (auto* frame = entry->findChild<CustomAlertDialog*>()) out << frame;
    }
    return out;
  }
  CustomAlertDialog* top() const {
    const auto all = dialogs();
    return all.isEmpty() ? nullptr : all.last();
  }
  // Waits until the top dialog holds the keyboard.
  bool topHasFocus() const {
    const bool has = waitUntil([this] {
      CustomAlertDialog* frame = top();
      QWidget* focused = QApplication::focusWidget();
      return frame && focused && (focused == frame || frame->isAncestorOf(focused));
    });
    // Who has the keys instead, for a failure seen only on loaded machines.
    if (!has)
      qWarning() << "top dialog" << top() << "focus" << QApplication::focusWidget() << "active window"
                 << QApplication::activeWindow() << "focus window" << QGuiApplication::focusWindow();
    return has;
  }
  // Types a key into whatever has the focus (the window itself when nothing has).
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : &host, key, modifiers);
  }

  // Clicks what lies at that point of the window, as a real click would reach it.
  void clickAt(QPoint inHost) {
    QWidget* target = host.childAt(inHost);
    if (!target) target = &host;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, inHost));
  }

  uiengine::Engine engine;
  HostWindow host{engine};
  AppContext* app = nullptr;
};

inline QStringList buttonTexts(const CustomAlertDialog* frame) {
  QStringList out;
  if (!frame) return out;
  for (QWidget* action : frame->actions())
    if (auto* button = qobject_cast<QAbstractButton*>(action)) out << button->text();
  return out;
}

inline QAbstractButton* buttonNamed(const CustomAlertDialog* frame, const QString& prefix) {
  if (!frame) return nullptr;
  for (QWidget* action : frame->actions()) {
    auto* button = qobject_cast<QAbstractButton*>(action);
    if (button && button->text().startsWith(prefix)) return button;
  }
  return nullptr;
}

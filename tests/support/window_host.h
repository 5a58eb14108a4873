#pragma once
// A top-level window hosting an engine's view that offers its close request to the engine first and
// keeps the view filling it, as the runner's window does, with the window-management plugin
// registered on that engine.

#include "plugins/window_manager/window_manager_plugin.h"

#include <uiengine/engine.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>
#include <uiengine/window_proc.h>

#include <QCloseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWidget>

class HostWindow : public QWidget {
public:
  explicit HostWindow(uiengine::Engine& engine) : m_engine(engine) {}

protected:
  void resizeEvent(QResizeEvent* event) override {
    fitViews();
    QWidget::resizeEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    fitViews();
    QWidget::showEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (m_engine.handleTopLevelWindowProc(this, uiengine::kMessageClose, 0, 0)) event->ignore();
    else event->accept();
  }

private:
  void fitViews() {
    for (QWidget* view : findChildren<uiengine::EngineView*>(Qt::FindDirectChildrenOnly)) view->setGeometry(rect());
  }

  uiengine::Engine& m_engine;
};

inline void registerWindowManagerPlugin(uiengine::Engine& engine) {
  WindowManagerPluginRegisterWithRegistrar(engine.registrarForPlugin(kWindowManagerRegistrarName));
}

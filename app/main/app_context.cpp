#include "main/app_context.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QLabel>
#include <QVBoxLayout>

AppContext::AppContext(uiengine::Engine& engine, QStringList arguments)
    : QObject(&engine), m_engine(engine), m_arguments(std::move(arguments)) {}

AppContext::~AppContext() = default;

void AppContext::start() {
  auto* view = m_engine.view();
  if (!view) return; // headless engine: nothing to show
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("mainPage"));
  view->setContent(page);
  // The host creates its window hidden and leaves showing it to us, once there is content.
  view->window()->show();
}

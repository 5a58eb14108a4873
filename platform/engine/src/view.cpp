#include "uiengine/view.h"

#include "uiengine/engine.h"
#include "uiengine/messenger.h"
#include "uiengine/registrar.h"

#include <QPainter>
#include <QResizeEvent>

namespace uiengine {

BinaryMessenger& PluginRegistrar::messenger() const { return m_engine.platformMessenger(); }
EngineView* PluginRegistrar::view() const { return m_engine.view(); }

EngineView::EngineView(Engine& engine, QWidget* parent) : QWidget(parent), m_engine(&engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reached by Tab, never by a click: a click on what takes no keys (a label, a title bar's icon)
  // leaves them where they are, as the engine's own focus does.
  setFocusPolicy(Qt::TabFocus);
  engine.setView(this);
}

Engine* EngineView::engine() const { return m_engine; }

void EngineView::setContent(QWidget* content) {
  if (m_content == content) return;
  // Later, not now: the old page may be the one whose slot asked for its replacement.
  if (QWidget* old = m_content) {
    old->hide();
    old->deleteLater();
  }
  m_content = content;
  if (content) {
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
  }
}

void EngineView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  painter.end();
  if (m_engine) m_engine->onViewPainted();
}

void EngineView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_content) m_content->setGeometry(rect());
}

} // namespace uiengine

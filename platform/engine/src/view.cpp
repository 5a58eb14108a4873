#include "uiengine/view.h"

#include "uiengine/engine.h"
#include "uiengine/messenger.h"
#include "uiengine/registrar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QResizeEvent>

namespace uiengine {

BinaryMessenger& PluginRegistrar::messenger() const { return m_engine.platformMessenger(); }
EngineView* PluginRegistrar::view() const { return m_engine.view(); }

EngineView::EngineView(Engine& engine, QWidget* parent) : QWidget(parent), m_engine(&engine) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Reached by Tab, never by a click: a click on what takes no keys (a label, a title bar's icon)
  // leaves them where they are, as the engine's own focus does; only a text field lets them go
  // (eventFilter).
  setFocusPolicy(Qt::TabFocus);
  engine.setView(this);
  qApp->installEventFilter(this);
}

EngineView::~EngineView() { qApp->removeEventFilter(this); }

namespace {

bool isEditableText(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

} // namespace

bool EngineView::eventFilter(QObject* watched, QEvent* event) {
  // The engine's text fields give up the keys to a press outside them, as the engine's own text
  // input does; Qt has given the press's focus already, so a field that still has them was not hit.
  if (event->type() == QEvent::MouseButtonPress && event->spontaneous() && watched->isWidgetType()) {
    auto* pressed = static_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (focus && isEditableText(focus) && (pressed == this || isAncestorOf(pressed)) && isAncestorOf(focus) &&
        focus != pressed && !focus->isAncestorOf(pressed))
      setFocus(Qt::MouseFocusReason);
  }
  return QWidget::eventFilter(watched, event);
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

/*
 * Keeps one set of named cursors per engine, created on first use as a child of the engine. Each
 * stored or removed name is announced through changed.
 */
#include "uiengine/mouse_cursors.h"

#include "uiengine/engine.h"

namespace uiengine {

MouseCursors& MouseCursors::forEngine(Engine& engine) {
  if (auto* existing = engine.findChild<MouseCursors*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  return *new MouseCursors(engine); // owned by the engine
}

MouseCursors::MouseCursors(Engine& engine) : QObject(&engine) {}

void MouseCursors::put(const QString& name, const QCursor& cursor) {
  m_cursors.insert_or_assign(name, cursor);
  emit changed(name);
}

// An unknown name returns false without a signal, so listeners hear only real removals.
bool MouseCursors::remove(const QString& name) {
  if (m_cursors.erase(name) == 0) return false;
  emit changed(name);
  return true;
}

std::optional<QCursor> MouseCursors::find(const QString& name) const {
  auto it = m_cursors.find(name);
  if (it == m_cursors.end()) return std::nullopt;
  return it->second;
}

} // namespace uiengine

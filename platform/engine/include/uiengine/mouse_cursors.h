#pragma once
// The engine's custom mouse cursors by name: a plugin makes them from images, and the app's widgets
// show the one a name stands for. GUI thread only.

#include <QCursor>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace uiengine {

class Engine;

class MouseCursors : public QObject {
  Q_OBJECT
public:
  // The engine's table, made as the engine's child on first use.
  static MouseCursors& forEngine(Engine& engine);

  // Replaces a cursor of the same name.
  void put(const QString& name, const QCursor& cursor);
  bool remove(const QString& name);
  std::optional<QCursor> find(const QString& name) const;
  size_t size() const { return m_cursors.size(); }

signals:
  void changed(const QString& name);

private:
  explicit MouseCursors(Engine& engine);
  std::map<QString, QCursor> m_cursors;
};

} // namespace uiengine

#pragma once
// Everything one window owns. The app library is loaded once per process and run afresh for every
// window, so nothing per window may be static: it all hangs off this object.

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace uiengine {
class Engine;
}

class AppContext : public QObject {
  Q_OBJECT
public:
  // The context lives as long as the window's engine.
  AppContext(uiengine::Engine& engine, QStringList arguments);
  ~AppContext() override;

  uiengine::Engine& engine() const { return m_engine; }
  const QStringList& arguments() const { return m_arguments; }

  // Builds the window this context was started for and shows it.
  void start();

private:
  uiengine::Engine& m_engine;
  QStringList m_arguments;
};

#pragma once
// Creates an engine and its root view for a project and starts the app library's entry on it.

#include "uiengine/project.h"
#include "uiengine/view.h"

#include <QPointer>
#include <QString>

#include <memory>

namespace uiengine {

class Engine;

class ViewController {
public:
  // On failure (library missing, entry missing) there is no engine and no view; error() says why.
  ViewController(int width, int height, const Project& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return m_engine.get(); }
  EngineView* view() const { return m_view; }
  const QString& error() const { return m_error; }
  const Project& project() const { return m_project; }

private:
  Project m_project;
  std::unique_ptr<Engine> m_engine;
  QPointer<EngineView> m_view; // owned unless a window adopted it; deleted before the engine
  QString m_error;
};

} // namespace uiengine

#include "context/app_context.h"

#include <uiengine/engine.h>

#include <stdexcept>

AppContext::AppContext(uiengine::Engine& engine, QStringList arguments)
    : QObject(&engine), m_engine(engine), m_bootArgs(std::move(arguments)), m_plan(planLaunch(m_bootArgs)),
      m_windowManager(engine, this) {
  if (m_plan.windowId) m_stateGlobal.windowId = *m_plan.windowId;
}

AppContext::~AppContext() {
  // What the container holds (session pages, sessions still closing) ends while the rest of the
  // window is whole: their ends use it.
  // Objects that look things up while they go find nothing; what they put meanwhile goes with
  // the members.
  DependencyContainer ending = std::move(m_container);
  m_container = DependencyContainer();
}

CursorWindowState& AppContext::cursorWindowState() {
  if (!m_cursorWindowState) {
    if (!m_makeCursorWindowState) throw std::logic_error("AppContext: the cursor state is read before it has a maker");
    m_cursorWindowState = m_makeCursorWindowState();
  }
  return *m_cursorWindowState;
}

FFI& AppContext::globalFFI() {
  if (!m_findGlobalFFI) throw DependencyNotFound("the window's session object is looked up before it has a finder");
  return m_findGlobalFFI();
}

void AppContext::setStarted() {
  m_started = true;
  emit startRoutineFinished();
}

#include "moc_app_context.cpp"

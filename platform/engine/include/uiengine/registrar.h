#pragma once
// What a plugin gets from the engine it is registered with.

#include "uiengine/window_proc.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace uiengine {

class BinaryMessenger;
class Engine;
class EngineView;

class PluginRegistrar {
public:
  PluginRegistrar(Engine& engine, QString name) : m_engine(engine), m_name(std::move(name)) {}

  const QString& name() const { return m_name; }
  Engine& engine() const { return m_engine; }
  BinaryMessenger& messenger() const; // the platform side
  EngineView* view() const;

  // Top-level window messages, through the engine (see Engine).
  int registerTopLevelWindowProcDelegate(TopLevelWindowProcDelegate delegate);
  void unregisterTopLevelWindowProcDelegate(int id);

  // The plugin object lives as long as the engine.
  void addPlugin(std::unique_ptr<QObject> plugin) { m_plugins.push_back(std::move(plugin)); }
  size_t pluginCount() const { return m_plugins.size(); }

private:
  Engine& m_engine;
  QString m_name;
  std::vector<std::unique_ptr<QObject>> m_plugins;
};

} // namespace uiengine

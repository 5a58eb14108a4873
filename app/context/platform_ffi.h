#pragma once
// The window's platform object: its one bridge to the core, and its global event registry, which
// dispatches the core's global events (and a few the app raises itself) by their "name".

#include "generated_bridge/tavrisol_impl.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace uiengine {
class Engine;
}

using Json = nlohmann::ordered_json;
using EventHandler = std::function<QCoro::Task<void>(const Json& event)>;

// The registry changed under a running dispatch of the same event name.
class ConcurrentModificationError : public std::runtime_error {
public:
  ConcurrentModificationError() : std::runtime_error("Concurrent modification during iteration") {}
};

class PlatformFFI {
public:
  struct Options {
    QString coreLibraryPath; // absolute; never a bare name the loader would search for
    std::optional<QString> documentsDir; // for tests; the user's documents folder otherwise
    std::optional<QString> deviceName; // for tests; the computer's name otherwise
    int windowId = -1; // names the stream of a remote-desktop window
    bool isConnectionManager = false;
  };

  PlatformFFI(uiengine::Engine& engine, Options options);
  ~PlatformFFI();
  PlatformFFI(const PlatformFFI&) = delete;
  PlatformFFI& operator=(const PlatformFFI&) = delete;

  // Opens the core (a failure there fails the task), builds the bridge, starts the global event
  // stream and initialises the core. Later failures are logged "initialize failed: " and the window
  // goes on with what was set.
  QCoro::Task<void> init(QString appType);

  TavrisolImpl& ffiBind() const; // throws before the bridge is built
  bool hasBridge() const { return m_ffiBind != nullptr; }
  const QString& globalStreamName() const { return m_streamName; }
  int windowsBuildNumber() const { return m_windowsBuildNumber; }
  // The program's version, read at the end of init; empty before.
  const QString& appVersion() const { return m_appVersion; }
  // The version the running program's package gives.
  QCoro::Task<QString> getVersion() const;

  // Registry.
  bool registerEventHandler(const QString& name, const QString& tag, EventHandler handler, bool replace = false);
  void unregisterEventHandler(const QString& name, const QString& tag);
  QCoro::Task<bool> tryHandle(Json event);
  void setEventCallback(EventHandler callback) { m_eventCallback = std::move(callback); }
  // One global event text: decoded, handled or given to the fallback; failures only logged.
  QCoro::Task<void> dispatchEventText(QString text);

  // Frames: a view of the core's bytes, valid until nextRgba for that display.
  std::optional<std::span<const uint8_t>> getRgba(const QUuid& sessionId, int display, size_t length) const;
  int64_t getRgbaSize(const QUuid& sessionId, int display);
  void nextRgba(const QUuid& sessionId, int display);

  QString translate(const QString& name, const QString& locale);
  void registerPixelbufferTexture(const QUuid& sessionId, int display, uint64_t pointer);
  void registerGpuTexture(const QUuid& sessionId, int display, uint64_t pointer);
  // No native method stands behind it on the desktop: always false.
  QCoro::Task<bool> invokeMethod() const;

private:
  struct TagEntry {
    QString tag;
    std::shared_ptr<EventHandler> handler;
  };
  struct NameEntry {
    QString name;
    std::vector<TagEntry> tags;
    uint64_t structureVersion = 0; // bumped when a tag is added or removed
  };
  NameEntry* findName(const QString& name);
  void startListenEvent();

  uiengine::Engine& m_engine;
  Options m_options;
  void* m_library = nullptr;
  std::optional<QString> m_appType;
  BridgeTypeSet m_builtBridgeTypes;
  std::unique_ptr<TavrisolImpl> m_ffiBind;
  wire_session_get_rgba_fn m_getRgba = nullptr;
  QString m_documentsDir;
  QString m_streamName;
  int m_windowsBuildNumber = 0;
  QString m_appVersion;
  std::vector<NameEntry> m_eventHandlers;
  EventHandler m_eventCallback;
  CoreSubscription m_globalEvents;

  const QString& appType() const; // throws before init

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const QString& appType(const PlatformFFI& self) { return self.appType(); }
  };
};

#pragma once
// The native side of the multi-window plugin: session windows in the same process, each a top-level
// Qt window with an engine of its own that runs the app library's entry with "multi_window", the
// window's id and its launch text. One CasementPlugin object holds the process's windows; the host
// (the runner, or a test) owns it and registers it on the main window's engine (id 0). It registers
// itself on every window it creates, so each window's app code reaches the same object.
//
// Two channels on every registered engine:
// - window control: "createWindow" and the calls that act on one window by id ("close" of a session
//   window that holds off closing is its close event, as the user's would be: its app hides it);
// - inter-window: a call from one window's app code, {"targetWindowId", "arguments"}, goes to the
//   target's app code on the target's queue as the same method with {"fromWindowId", "arguments"};
//   the target's answer goes back to the caller. Window events reach a window's app code on this
//   channel as "onEvent" {"fromWindowId": its own id, "arguments": {"eventName": name}}: focus, blur,
//   resize and move as they happen, resized and moved once a shown window has kept still a moment,
//   minimize, restore, maximize, unmaximize, enter- and leave-full-screen, and close while prevented.

#include <uiengine/project.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

namespace uiengine {
class Engine;
class MethodResult;
class PluginRegistrar;
class Value;
class ViewController;
} // namespace uiengine

inline constexpr const char* kCasementRegistrarName = "CasementPlugin";
inline constexpr const char* kCasementWindowControlChannel = "org.tavrisol.casement/window_control";
inline constexpr const char* kCasementInterWindowChannel = "org.tavrisol.casement/inter_window";
inline constexpr int kCasementMainWindowId = 0;

class CasementPlugin : public QObject {
  Q_OBJECT
public:
  // New windows run the project's app library and entry; their arguments are replaced.
  explicit CasementPlugin(uiengine::Project project, QObject* parent = nullptr);
  // Closes every session window and ends its engine.
  ~CasementPlugin() override;

  // Registers the plugin on the main window's engine, which becomes window 0. Once per engine.
  void registerWithRegistrar(uiengine::PluginRegistrar* registrar);

  // Registers the host's other plugins on a new window's engine, before its entry runs.
  void setPluginRegistrant(std::function<void(uiengine::Engine& engine)> registrant) {
    m_registrant = std::move(registrant);
  }
  // Called with the view controller of every session window made, after its plugins.
  void setWindowCreatedCallback(std::function<void(uiengine::ViewController* controller)> callback) {
    m_windowCreated = std::move(callback);
  }

  // The ids of the live session windows, ascending (the main window is not one of them).
  std::vector<int> subWindowIds() const;
  // Ends a session window: hidden and unlisted at once, its engine ended on the next turn of the
  // event loop (this may run on that engine's own queue). Calls waiting for it fail.
  void closeWindow(int windowId);

  // The engine and the top-level window of a live window (0 is the main window); null otherwise.
  uiengine::Engine* engineOf(int windowId) const;
  QWidget* topLevelOf(int windowId) const;

  // What the channels of one engine do; public for the per-engine registration only.
  void handleWindowControl(int callerId, const QString& method, const uiengine::Value& arguments,
                           std::unique_ptr<uiengine::MethodResult> result);
  void handleInterWindow(int callerId, const QString& method, const uiengine::Value& arguments,
                         std::unique_ptr<uiengine::MethodResult> result);
  // A close request for the window: true when prevented (the window's app code was told).
  bool onCloseRequested(int windowId);
  void onEngineGone(int windowId, uiengine::Engine* engine);
  void emitWindowEvent(int windowId, const char* eventName);

private:
  struct SubWindow;
  struct Pending {
    int fromId;
    int targetId;
    std::unique_ptr<uiengine::MethodResult> result;
  };

  void attach(uiengine::Engine& engine, int windowId);
  uiengine::Value createWindow(const uiengine::Value& arguments);
  void destroyClosed();
  void answerPending(uint64_t callId, const uiengine::Value* value, const QString& errorCode, const QString& errorMessage,
                     const uiengine::Value& details);
  void failPendingOf(int windowId);

  uiengine::Project m_project;
  std::function<void(uiengine::Engine&)> m_registrant;
  std::function<void(uiengine::ViewController*)> m_windowCreated;
  QPointer<uiengine::Engine> m_mainEngine;
  std::map<int, std::unique_ptr<SubWindow>> m_windows;
  std::vector<std::unique_ptr<SubWindow>> m_closed; // ended on the next turn of the event loop
  std::map<int, bool> m_preventClose;
  std::map<uint64_t, Pending> m_pending;
  uint64_t m_nextCallId = 1;
  int m_nextWindowId = 1;
};

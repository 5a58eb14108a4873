#pragma once
// The session's chat model, as far as the session's floating chat window needs it: the window is
// shown over the page's blockable overlay, and while it is shown and active it blocks the overlay's
// middle layer, so that a click beside it first only takes the focus away from the chat. The chat
// threads, messages and voice calls come with the connection manager; until then the other calls
// the session makes of the model are recorded.

#include "foundation/rx.h"
#include "models/model_call_recorder.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppContext;
class ChatWindowOverlay;

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

class ChatModel : public ModelCallRecorder {
public:
  static constexpr int clientModeID = -1;
  static constexpr double kChatWindowWidth = 250;
  static constexpr double kChatWindowHeight = 350;

  ChatModel();
  ~ChatModel() override;

  // The session's voice call, as the connection's events report it.
  Rx<VoiceCallStatus> voiceCallStatus{VoiceCallStatus::notStarted};
  void onVoiceCallWaiting() { voiceCallStatus.set(VoiceCallStatus::waitingForResponse); }
  void onVoiceCallStarted() { voiceCallStatus.set(VoiceCallStatus::connected); }
  void onVoiceCallClosed() { voiceCallStatus.set(VoiceCallStatus::notStarted); }
  // Only the connection manager answers an incoming call; a session window keeps its status.
  void onVoiceCallIncoming(bool isConnManager) {
    if (isConnManager) voiceCallStatus.set(VoiceCallStatus::incoming);
  }

  // Whether the chat window is the active part of the page: true at construction.
  Rx<bool>& chatWindowFocused() { return m_focused; }
  QPointF chatWindowPosition() const { return m_position; }
  bool isChatWindowShown() const { return !m_window.isNull(); }
  QWidget* chatWindow() const { return m_window; }

  // The page's overlay hosts the chat window; its middle layer turning unblocked takes the focus
  // flag away from the chat window.
  void setOverlayState(AppContext& app, std::shared_ptr<ChatWindowOverlay> state);
  void setChatWindowPosition(QPointF position);
  // Shown at the given position, else the model's own; nothing when shown already or without an
  // overlay to show it on.
  void showChatWindowOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  void hideChatWindowOverlay();
  void toggleChatOverlay();
  // The session ends: the chat window goes.
  void close();
  void resetClientMode() { record(QStringLiteral("resetClientMode")); }

private:
  void setMiddleBlocked(bool blocked);
  void onChatWindowPressed();

  Rx<bool> m_focused{true};
  QPointF m_position{20, 80};
  QPointer<AppContext> m_app;
  std::weak_ptr<ChatWindowOverlay> m_overlayState;
  QPointer<QWidget> m_window;
  std::unique_ptr<QObject> m_life; // the context of the model's subscriptions and event filter
};

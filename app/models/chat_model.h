#pragma once
// The chat of one session object: its threads keyed by peer and connection, the thread on show,
// sending and receiving through the core, and the two places a chat shows. A session window shows
// it in a floating chat window over the session page: the window is shown over the page's
// blockable overlay, and while it is shown and active it blocks the overlay's middle layer, so that
// a click beside it first only takes the focus away from the chat. The connection manager shows it
// in its window's side page, one thread per incoming client. The model also keeps the session's
// voice-call status.

#include "foundation/rx.h"
#include "models/chat_enter_key.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTextDocument>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class ChatWindowOverlay;
class FFI;

enum class VoiceCallStatus { notStarted, waitingForResponse, connected, incoming };

struct ChatUser {
  QString id;
  std::optional<QString> firstName;
};

struct ChatMessage {
  ChatUser user;
  QDateTime createdAt;
  QString text;
};

// The key of one thread: a peer, and in the connection manager the connection it came with. A
// peer that connects again is the same thread, so the conn id takes no part in equality beyond
// telling the session's own thread (client mode) from an incoming client's.
struct MessageKey {
  QString peerId;
  int64_t connId = 0;

  bool isOut() const;
  bool operator==(const MessageKey& other) const { return peerId == other.peerId && isOut() == other.isOut(); }
};
size_t qHash(const MessageKey& key, size_t seed = 0);

// One thread, newest message first.
struct MessageBody {
  ChatUser chatUser;
  QList<ChatMessage> chatMessages;

  void insert(ChatMessage message) { chatMessages.prepend(std::move(message)); }
  void clear() { chatMessages.clear(); }
};

// The window calls the chat makes that live with the window's start code: the connection
// manager's window shown for a message, the window shown and resized for the side page. Each one
// unset logs and completes, as in a window that has no such calls.
struct ChatWindowCalls {
  std::function<QCoro::Task<void>()> showCmWindow;
  std::function<QCoro::Task<void>()> showWindow;
  std::function<QCoro::Task<void>(QSize)> setCmWindowBounds;
};

class ChatModel : public QObject {
  Q_OBJECT
public:
  static constexpr int clientModeID = -1;
  // The conn id of the key before any thread is current.
  static constexpr int kNoConnId = -2;
  static constexpr double kChatWindowWidth = 250;
  static constexpr double kChatWindowHeight = 350;
  static constexpr int kInputFocusDelayMs = 100;
  static constexpr QSize kCmWindowSize{300, 490};
  static constexpr QSize kCmWindowWithSidePageSize{700, 490};

  // The owner must exist: the model takes its session id.
  explicit ChatModel(FFI& owner);
  ~ChatModel() override;

  // Set by the connection manager's window on the app-wide session object's model.
  bool isConnManager = false;
  ChatWindowCalls windowCalls;

  // The session's voice call, as the connection's events report it.
  Rx<VoiceCallStatus> voiceCallStatus{VoiceCallStatus::notStarted};
  void onVoiceCallWaiting() { voiceCallStatus.set(VoiceCallStatus::waitingForResponse); }
  void onVoiceCallStarted() { voiceCallStatus.set(VoiceCallStatus::connected); }
  void onVoiceCallClosed() { voiceCallStatus.set(VoiceCallStatus::notStarted); }
  // Only the connection manager answers an incoming call; a session window keeps its status.
  void onVoiceCallIncoming(bool isConnManager) {
    if (isConnManager) voiceCallStatus.set(VoiceCallStatus::incoming);
  }

  // ---- threads
  const ChatUser& me() const { return m_me; }
  const MessageKey& currentKey() const { return m_currentKey; }
  // The thread stored under a key equal to this one, or null.
  const MessageBody* thread(const MessageKey& key) const;

  // Trims the text; an all-blank one is dropped.
  void send(ChatMessage message);
  void updateConnIdOfKey(const MessageKey& key);
  void changeCurrentKey(const MessageKey& key);
  QCoro::Task<void> receive(int64_t id, QString text);
  // Clears the messages of the session's own threads; threads and users stay.
  void resetClientMode();

  // ---- the input field: its text, its focus, and Enter to send
  // The chat panel's field (a plain text edit takes the model's text) and its Enter key; one field
  // at a time.
  void attachInput(QWidget* field);
  // After a short delay, for the field that is being shown.
  void requestChatInputFocus();

  // ---- the connection manager's side page
  bool isShowCMSidePage() const { return m_isShowCMSidePage; }
  QCoro::Task<void> showChatPage(MessageKey key);
  QCoro::Task<void> toggleCMChatPage(MessageKey key);
  QCoro::Task<void> toggleCMFilePage();

  // ---- the floating chat window of a session
  bool isChatWindowShown() const { return !m_window.isNull(); }

  // The page's overlay hosts the chat window; its middle layer turning unblocked takes the focus
  // flag away from the chat window.
  void setOverlayState(AppContext& app, std::shared_ptr<ChatWindowOverlay> state);
  void setChatWindowPosition(QPointF position);
  // Shown at the given position, else the model's own; nothing when shown already or without an
  // overlay to show it on.
  void showChatWindowOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  void hideChatWindowOverlay();
  void toggleChatOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  // The session ends: the chat window goes.
  void close();

signals:
  // Threads, the current key, the side page or the window position changed.
  void changed();

private:
  void insertMessage(const MessageKey& key, ChatMessage message);
  bool inputHasFocus() const;
  // False at once while another toggle runs.
  QCoro::Task<bool> toggleCMSidePage();
  QTextDocument& textController() { return m_text; }
  // Whether the chat window is the active part of the page: true at construction.
  Rx<bool>& chatWindowFocused() { return m_focused; }
  QPointF chatWindowPosition() const { return m_position; }

  void setMiddleBlocked(bool blocked);
  void onChatWindowPressed();
  bool onInputKey(QEvent* event);
  QCoro::Task<void> noteClientModeMessage(QString peerId);
  int indexOf(const MessageKey& key) const;
  // In insertion order (a re-keyed thread moves to the end).
  const std::vector<std::pair<MessageKey, MessageBody>>& messages() const { return m_messages; }
  QWidget* chatWindow() const { return m_window; }

  QPointer<FFI> m_owner;
  const QUuid m_sessionId;
  ChatUser m_me;
  std::vector<std::pair<MessageKey, MessageBody>> m_messages;
  MessageKey m_currentKey{QString(), kNoConnId};
  bool m_isShowCMSidePage = false;
  bool m_isCMSidePageToggling = false;
  QTextDocument m_text;
  QPointer<QWidget> m_input;
  QPointer<QObject> m_inputFilter;
  ChatEnterKey m_enterKey;

  Rx<bool> m_focused{true};
  QPointF m_position{20, 80};
  QPointer<AppContext> m_app;
  std::weak_ptr<ChatWindowOverlay> m_overlayState;
  QPointer<QWidget> m_window;
  std::unique_ptr<QObject> m_life; // the context of the model's subscriptions and event filter

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void insertMessage(ChatModel& self, const MessageKey& key, ChatMessage message) {
      self.insertMessage(key, std::move(message));
    }
    static bool inputHasFocus(const ChatModel& self) { return self.inputHasFocus(); }
    static QCoro::Task<bool> toggleCMSidePage(ChatModel& self) { return self.toggleCMSidePage(); }
    static QTextDocument& textController(ChatModel& self) { return self.textController(); }
    static Rx<bool>& chatWindowFocused(ChatModel& self) { return self.chatWindowFocused(); }
    static QPointF chatWindowPosition(const ChatModel& self) { return self.chatWindowPosition(); }
    static const std::vector<std::pair<MessageKey, MessageBody>>& messages(const ChatModel& self) {
      return self.messages();
    }
    static QWidget* chatWindow(const ChatModel& self) { return self.chatWindow(); }
  };
};

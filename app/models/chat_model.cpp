/*
 * Keeps the chat threads of a session and shows them in a floating window or on the connection
 * manager's side page. Typed text goes from the key filter through onInputKey to send, which
 * stores the message and passes it to the core; incoming text goes through receive, which brings
 * up the chat, stores the message and marks it unread where needed. Both paths meet in
 * insertMessage and share m_currentKey, the thread on display. The coroutines hold a weak pointer
 * to the model, because the session can close while they wait. The floating window and its focus
 * flag work with the overlay's blocking state.
 */
#include "models/chat_model.h"

#include "models/chat_window_overlay.h"
#include "models/connect.h"
#include "models/desktop_tab_controller.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/server_model.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "context/shared_state.h"
#include "generated_bridge/detached_task.h"
#include "plugins/casement/window_controller.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>

#include <exception>

Q_LOGGING_CATEGORY(lcChatModel, "brisen.models.chat")

namespace {

// A press anywhere on the chat window: it takes the focus back, without taking the press.
class ChatWindowPressWatcher : public QObject {
public:
  ChatWindowPressWatcher(std::function<void()> onPress, QObject* parent)
      : QObject(parent), m_onPress(std::move(onPress)) {}

  void watch(QWidget* root) {
    // A filter sees the events of the object it is installed on, and a child may accept a press
    // without passing it on, so the children need it as well. Call this once the window is fully
    // built: widgets added later are not covered.
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && m_onPress) m_onPress();
    return false;
  }

private:
  std::function<void()> m_onPress;
};

// The chat input's keys, seen before the field: true takes the key.
class ChatInputKeyFilter : public QObject {
public:
  ChatInputKeyFilter(std::function<bool(QEvent*)> onKey, QObject* parent) : QObject(parent), m_onKey(std::move(onKey)) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override { return m_onKey && m_onKey(event); }

private:
  std::function<bool(QEvent*)> m_onKey;
};

// A window call of the chat: unset, it is a window without that call.
QCoro::Task<void> chatWindowCall(const std::function<QCoro::Task<void>()>& call, const char* what) {
  // An unset call counts as done, so the caller carries on as if the window had answered.
  if (!call) {
    qCDebug(lcChatModel) << "no window call for" << what;
    co_return;
  }
  co_await call();
}

int chatTabIndexOf(const DesktopTabController& tabs, const QString& key) {
  const auto& list = tabs.state().value().tabs;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].key == key) return int(i);
  return -1;
}

} // namespace

bool MessageKey::isOut() const { return connId == ChatModel::clientModeID; }

size_t qHash(const MessageKey& key, size_t seed) {
  // Consistent with equality: the conn id counts only as out or not.
  return qHash(key.peerId, seed) ^ (key.isOut() ? 1231u : 1237u);
}

ChatModel::ChatModel(FFI& owner)
    : m_owner(&owner), m_sessionId(owner.sessionId),
      m_me{QUuid::createUuid().toString(QUuid::WithoutBraces), translate(owner.app(), QStringLiteral("Me"))},
      m_life(std::make_unique<QObject>()) {
  // QPlainTextEdit requires this layout type in a document given to it from outside, as
  // attachInput does.
  m_text.setDocumentLayout(new QPlainTextDocumentLayout(&m_text));
}

// The window and the key filter go first, as both call back into this model. If the field was part
// of the window, m_input is empty by the time it is looked at.
ChatModel::~ChatModel() {
  // The window lives in the page's overlay; the model that showed it takes it along.
  delete m_window.data();
  delete m_inputFilter.data();
  // A field that outlives the model keeps a text of its own.
  if (auto* edit = qobject_cast<QPlainTextEdit*>(m_input.data()); edit && edit->document() == &m_text)
    edit->setDocument(nullptr);
}

// ---- threads

int ChatModel::indexOf(const MessageKey& key) const {
  for (size_t i = 0; i < m_messages.size(); ++i)
    if (m_messages[i].first == key) return int(i);
  return -1;
}

// The pointer leads into the message list, so it must not be kept across calls that add or move
// threads.
const MessageBody* ChatModel::thread(const MessageKey& key) const {
  const int i = indexOf(key);
  return i < 0 ? nullptr : &m_messages[size_t(i)].second;
}

// The message appears in the thread at once; the core call runs detached and its outcome does not
// change the thread. Blank text is dropped, other text is stored and sent trimmed.
void ChatModel::send(ChatMessage message) {
  const QString text = message.text.trimmed();
  if (text.isEmpty()) return;
  message.text = text;
  // A copy, so that the thread and the route below agree even if insertMessage changes
  // m_currentKey.
  const MessageKey key = m_currentKey;
  insertMessage(key, std::move(message));
  if (key.connId == clientModeID && m_owner) {
    startDetached(core(m_owner->app()).sessionSendChat(m_sessionId, text), lcChatModel(), "sessionSendChat");
  } else if (key.connId == clientModeID || key.connId == kNoConnId || !m_owner) {
    // Neither is a connection: the core would take the session's thread, or no thread yet, for an
    // incoming client's id.
    qCDebug(lcChatModel) << "chat message not sent: no connection for the thread of" << key.peerId;
  } else {
    startDetached(core(m_owner->app()).cmSendChat(int32_t(key.connId), text), lcChatModel(), "cmSendChat");
  }
  emit changed();
  if (m_input && m_input->isEnabled()) m_input->setFocus();
}

// The conn id is brought up to date first, because that can move the thread to the end of the list
// and so change its index. A peer without a thread gets one, named after this message's user.
void ChatModel::insertMessage(const MessageKey& key, ChatMessage message) {
  updateConnIdOfKey(key);
  int i = indexOf(key);
  if (i < 0) {
    m_messages.push_back({key, MessageBody{message.user, {}}});
    i = int(m_messages.size()) - 1;
  }
  m_messages[size_t(i)].second.insert(std::move(message));
}

void ChatModel::updateConnIdOfKey(const MessageKey& key) {
  // A peer that connects again keeps its thread under the new conn id.
  for (size_t i = 0; i < m_messages.size(); ++i) {
    // Equal keys can still differ in their conn id. If peer A has a thread under 3 and now comes
    // with 7, the entry under 3 is removed and its messages go to the end of the list under 7. The
    // loop must stop there, since the erase has shifted the positions.
    if (m_messages[i].first == key && m_messages[i].first.connId != key.connId) {
      MessageBody body = std::move(m_messages[i].second);
      m_messages.erase(m_messages.begin() + qsizetype(i));
      m_messages.push_back({key, std::move(body)});
      break;
    }
  }
  // The current key takes the new conn id too, or send would go on using the old connection. An
  // empty peer id means that no thread is chosen yet, so this one becomes current.
  if (m_currentKey == key || m_currentKey.peerId.isEmpty()) m_currentKey = key;
}

// The name comes from the peer info for an outgoing session, and from the matching client for an
// incoming one. A new thread is created even without a name, while an existing one keeps its name
// when the new one is missing or empty.
void ChatModel::changeCurrentKey(const MessageKey& key) {
  updateConnIdOfKey(key);
  std::optional<QString> name;
  if (m_owner) {
    if (key.isOut()) {
      name = m_owner->ffiModel().peerInfo().username;
    } else {
      for (const auto& client : m_owner->serverModel().clients)
        if (client->peerId == key.peerId) {
          name = client->name;
          break;
        }
    }
  }
  const int i = indexOf(key);
  if (i < 0) m_messages.push_back({key, MessageBody{ChatUser{key.peerId, name}, {}}});
  else if (name && !name->isEmpty()) m_messages[size_t(i)].second.chatUser.firstName = name;
  m_currentKey = key;
  emit changed();
}

QCoro::Task<void> ChatModel::receive(int64_t id, QString text) {
  QPointer<ChatModel> self(this);
  // The session object, with its model, may go at every wait: each step after one checks again.
  const auto sessionGone = [&self, this] {
    if (self && m_owner) return false;
    qCDebug(lcChatModel) << "Failed to receive msg, session state is null";
    return true;
  };
  if (sessionGone()) co_return;
  if (text.isEmpty()) co_return;
  // In the connection manager its window must come up first. A failure here is logged and the
  // message is still handled.
  if (m_owner->app().currentDesktopType() == DesktopType::cm) {
    try {
      co_await chatWindowCall(windowCalls.showCmWindow, "showing the connection manager");
    } catch (const std::exception& e) {
      qCDebug(lcChatModel) << "showing the connection manager failed:" << e.what();
    }
    if (sessionGone()) co_return;
  }
  QString peerId;
  // The id decides the direction: clientModeID is the peer this session connected to, other ids
  // belong to incoming clients. An id without a client has no thread to go to, so the message is
  // dropped.
  if (id == clientModeID) {
    peerId = m_owner->id;
  } else if (auto client = m_owner->serverModel().clientById(id)) {
    peerId = client->peerId;
  } else {
    qCDebug(lcChatModel) << "Failed to receive msg, peerId is null";
    co_return;
  }
  const MessageKey key{peerId, id};
  try {
    co_await showChatPage(key);
  } catch (const std::exception& e) {
    qCDebug(lcChatModel) << "showing the chat failed:" << e.what();
  }
  if (sessionGone()) co_return;

  ChatUser sender;
  if (id == clientModeID) {
    sender = ChatUser{peerId, m_owner->ffiModel().peerInfo().username};
    co_await noteClientModeMessage(peerId);
    if (sessionGone()) co_return;
  } else {
    // Looked up again because the client may have left while the chat page opened.
    if (!m_owner->serverModel().clientById(id)) {
      qCDebug(lcChatModel) << "Failed to receive msg, client is null";
      co_return;
    }
    try {
      co_await windowOnTop(m_owner->app(), std::nullopt);
    } catch (const std::exception& e) {
      qCDebug(lcChatModel) << "bringing the window to the front failed:" << e.what();
    }
    if (sessionGone()) co_return;
    // The client may have gone while the window came up.
    auto client = m_owner->serverModel().clientById(id);
    if (!client) {
      qCDebug(lcChatModel) << "Failed to receive msg, client is null";
      co_return;
    }
    ServerModel& server = m_owner->serverModel();
    const DesktopTabState& tabs = server.tabController.state().value();
    const bool senderSelected = tabs.selected >= 0 && tabs.selected < int(tabs.tabs.size()) &&
                                tabs.tabs[size_t(tabs.selected)].key == QString::number(id);
    // Switches to the sender unless the user is typing in another client's chat; then only the
    // unread count rises, say from 0 to 1, and the input is left alone.
    if (senderSelected || !inputHasFocus()) server.jumpTo(id);
    else client->unreadChatMessageCount.set(client->unreadChatMessageCount.value() + 1);
    sender = ChatUser{client->peerId, client->name};
  }
  insertMessage(key, ChatMessage{sender, QDateTime::currentDateTime(), text});
  // Here an incoming client's message does not displace a thread already chosen, but one from the
  // outgoing session does.
  if (id == clientModeID || m_currentKey.peerId.isEmpty()) m_currentKey = key;
  emit changed();
}

QCoro::Task<void> ChatModel::noteClientModeMessage(QString peerId) {
  // Decides how the user learns of a message in an outgoing session. A minimized window is brought
  // up and switched to the peer's tab; otherwise a peer on a tab that is not selected gets a
  // higher unread count.
  QPointer<ChatModel> self(this);
  AppContext& app = m_owner->app();
  if (!app.container().isRegistered<DesktopTabController>()) co_return;
  const int windowId = app.stateGlobal().windowId;
  // Stays false when the question fails, so the message is then counted as unread instead of
  // raising the window.
  bool minimized = false;
  try {
    WindowControllerMainImpl window = WindowController::fromWindowId(app.engine(), windowId);
    minimized = co_await window.isMinimized();
  } catch (const std::exception& e) {
    qCDebug(lcChatModel) << "asking whether the window is minimized failed:" << e.what();
  }
  if (!self || !m_owner) co_return;
  auto* tabs = app.container().tryFind<DesktopTabController>();
  if (!tabs) co_return;
  const int index = chatTabIndexOf(*tabs, peerId);
  // False when the peer has no tab here or its tab is already in front. With tab 0 selected and
  // the peer on tab 2 it is true.
  const bool elsewhere = index >= 0 && index != tabs->state().value().selected;
  if (minimized) {
    try {
      co_await windowOnTop(app, windowId);
    } catch (const std::exception& e) {
      qCDebug(lcChatModel) << "bringing the window to the front failed:" << e.what();
    }
    if (!self || !m_owner || !elsewhere) co_return;
    // Fetched anew, because the controller may have been removed while the window came up.
    if (auto* now = app.container().tryFind<DesktopTabController>()) now->jumpToByKey(peerId);
  } else if (elsewhere) {
    if (auto* unread = UnreadChatCountState::tryFind(app.container(), peerId)) unread->set(unread->value() + 1);
  }
}

void ChatModel::resetClientMode() {
  // Threads of incoming clients keep their messages, and the emptied threads keep their place in
  // the list.
  for (auto& [key, body] : m_messages)
    if (key.isOut()) body.clear();
}

// ---- the input field

void ChatModel::attachInput(QWidget* field) {
  // Attaching the same field again must not add a second filter.
  if (m_input == field) return;
  delete m_inputFilter.data(); // the old field's Enter is its own again
  m_enterKey.reset();
  m_input = field;
  if (!field) return;
  // The field edits the model's own document, so a draft survives a change of field, and
  // onInputKey can read the text without asking the widget.
  if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) edit->setDocument(&m_text);
  // The field's child; the model deletes it when it goes first.
  auto* filter = new ChatInputKeyFilter([this](QEvent* event) { return onInputKey(event); }, field);
  field->installEventFilter(filter);
  m_inputFilter = filter;
}

bool ChatModel::inputHasFocus() const { return m_input && m_input->hasFocus(); }

bool ChatModel::onInputKey(QEvent* event) {
  // A Shift released after the focus has left is not seen here, so the remembered Shift keys are
  // dropped.
  if (event->type() == QEvent::FocusOut) {
    m_enterKey.reset();
    return false;
  }
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  const QString text = m_text.toPlainText();
  // Only a text without any characters counts as empty here. A few spaces reach send, which trims
  // them to nothing and stores no message, and the field is cleared all the same.
  switch (m_enterKey.onKeyEvent(*static_cast<QKeyEvent*>(event), text.isEmpty())) {
  case ChatEnterAction::passOn: return false;
  case ChatEnterAction::consume: return true;
  case ChatEnterAction::send: break;
  }
  send(ChatMessage{m_me, QDateTime::currentDateTime(), text});
  m_text.clear(); // an all-blank text goes too
  return true;
}

void ChatModel::requestChatInputFocus() {
  // With m_life as its context the timer dies with the model. The field is checked when the timer
  // fires, so one attached in the meantime gets the focus.
  QTimer::singleShot(kInputFocusDelayMs, m_life.get(), [this] {
    if (m_input && m_input->isEnabled() && m_input->isVisible() && m_input->focusPolicy() != Qt::NoFocus)
      m_input->setFocus();
  });
}

// ---- the connection manager's side page

QCoro::Task<void> ChatModel::showChatPage(MessageKey key) {
  // Both calls below are toggles, so they run only while the chat is hidden; otherwise a second
  // message would close it.
  if (isConnManager) {
    if (!m_isShowCMSidePage) co_await toggleCMChatPage(key);
  } else if (!isChatWindowShown()) {
    toggleChatOverlay();
  }
}

QCoro::Task<void> ChatModel::toggleCMChatPage(MessageKey key) {
  // The side page shows the app-wide session object's chat.
  FFI* appWide = m_owner ? m_owner->app().container().tryFind<FFI>() : nullptr;
  // The thread must be chosen on the model whose chat the page shows, which may be a different
  // object from this one.
  ChatModel& chat = appWide ? appWide->chatModel() : *this;
  if (!(chat.currentKey() == key)) chat.changeCurrentKey(key);
  co_await toggleCMSidePage();
}

QCoro::Task<void> ChatModel::toggleCMFilePage() { co_await toggleCMSidePage(); }

QCoro::Task<bool> ChatModel::toggleCMSidePage() {
  // A second toggle during the waits below would act on a half-changed state, so it is refused
  // with false.
  if (m_isCMSidePageToggling) co_return false;
  m_isCMSidePageToggling = true;
  QPointer<ChatModel> self(this);
  // Cleared however the toggle ends, a failed window call included: left set, it would keep the
  // side page as it is for good.
  const auto clearGuard = qScopeGuard([self] {
    if (self) self->m_isCMSidePageToggling = false;
  });
  if (m_isShowCMSidePage) {
    // Closing clears the flag and tells listeners before the window shrinks; opening widens the
    // window first and sets the flag last. The page is thus marked as shown only after the window
    // has been asked for the room.
    m_isShowCMSidePage = false;
    emit changed();
    co_await chatWindowCall(windowCalls.showWindow, "showing the window");
    if (!self) co_return false;
    // A copy, so that the function outlives the wait even if the model does not.
    const auto bounds = windowCalls.setCmWindowBounds;
    if (bounds) co_await bounds(kCmWindowSize);
    else qCDebug(lcChatModel) << "no window call for the window's size";
    co_return true;
  }
  if (m_owner) {
    FFI* appWide = m_owner->app().container().tryFind<FFI>();
    ServerModel& server = (appWide ? *appWide : *m_owner).serverModel();
    const DesktopTabState& tabs = server.tabController.state().value();
    // Opening the page counts as reading the selected client's chat. Tab keys are client ids
    // written as text, hence the comparison with the number as a string; without a valid selection
    // no count changes.
    if (tabs.selected >= 0 && tabs.selected < int(tabs.tabs.size())) {
      const QString selectedKey = tabs.tabs[size_t(tabs.selected)].key;
      for (const auto& client : m_owner->serverModel().clients)
        if (QString::number(client->id) == selectedKey) {
          client->unreadChatMessageCount.set(0);
          break;
        }
    }
  }
  requestChatInputFocus();
  co_await chatWindowCall(windowCalls.showWindow, "showing the window");
  if (!self) co_return false;
  const auto bounds = windowCalls.setCmWindowBounds;
  if (bounds) co_await bounds(kCmWindowWithSidePageSize);
  else qCDebug(lcChatModel) << "no window call for the window's size";
  if (!self) co_return false;
  // Still false at this point, as the branch above handles the open page and the guard keeps out a
  // second toggle, so this opens it.
  m_isShowCMSidePage = !m_isShowCMSidePage;
  emit changed();
  co_return true;
}

// ---- the floating chat window

void ChatModel::setOverlayState(AppContext& app, std::shared_ptr<ChatWindowOverlay> state) {
  m_app = &app;
  // Kept as a weak reference and locked at each use, so the model does not keep the page's overlay
  // alive.
  m_overlayState = state;
  if (!state) return;
  // When the area behind the chat window is unblocked, the window no longer counts as focused.
  // hideChatWindowOverlay relies on this to clear the flag.
  state->addMiddleBlockedListener(m_life.get(), [this](bool blocked) {
    if (!blocked) m_focused.set(false);
  });
}

void ChatModel::setChatWindowPosition(QPointF position) {
  m_position = position;
  emit changed();
}

void ChatModel::setMiddleBlocked(bool blocked) {
  if (auto state = m_overlayState.lock()) state->setMiddleBlocked(blocked);
}

void ChatModel::showChatWindowOverlay(std::optional<QPointF> chatInitPos) {
  if (m_window) return;
  auto state = m_overlayState.lock();
  QWidget* overlay = state ? state->chatWindowParent() : nullptr;
  if (!m_app || !overlay) {
    qCDebug(lcChatModel) << "no overlay to show the chat window on";
    return;
  }
  m_focused.set(true);
  setMiddleBlocked(true);
  ChatWindowHooks hooks;
  hooks.windowFocused = &m_focused;
  hooks.hide = [this] { hideChatWindowOverlay(); };
  hooks.onMoved = [this](QPointF position) { setChatWindowPosition(position); };
  // Without a position from the caller the window opens where it was last moved to, as onMoved
  // stores each new place in m_position.
  QWidget* window = state->buildChatWindow(*m_app, chatInitPos.value_or(m_position), *this, std::move(hooks), overlay);
  // A child of the window, so it goes when the window is deleted.
  auto* watcher = new ChatWindowPressWatcher([this] { onChatWindowPressed(); }, window);
  watcher->watch(window);
  window->show();
  window->raise();
  m_window = window;
  requestChatInputFocus();
}

void ChatModel::onChatWindowPressed() {
  // Presses inside a window that already has the focus change nothing; the first press after
  // losing it blocks the area behind again.
  if (m_focused.value()) return;
  m_focused.set(true);
  setMiddleBlocked(true);
}

void ChatModel::hideChatWindowOverlay() {
  if (!m_window) return;
  setMiddleBlocked(false);
  QWidget* window = m_window;
  // Emptied before the window is hidden, so a call back into this method during the hide returns
  // at once.
  m_window = nullptr;
  window->hide();
  window->deleteLater(); // its close button may be the sender
}

void ChatModel::toggleChatOverlay(std::optional<QPointF> chatInitPos) {
  if (m_window) hideChatWindowOverlay();
  else showChatWindowOverlay(chatInitPos);
}

void ChatModel::close() {
  hideChatWindowOverlay();
  // Listeners are told even when no window was open.
  emit changed();
}

#include "moc_chat_model.cpp"

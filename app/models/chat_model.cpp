#include "models/chat_model.h"

#include "models/chat_window_overlay.h"
#include "context/app_context.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcChatModel, "brisen.models.chat")

namespace {

// A press anywhere on the chat window: it takes the focus back, without taking the press.
class ChatWindowPressWatcher : public QObject {
public:
  ChatWindowPressWatcher(std::function<void()> onPress, QObject* parent)
      : QObject(parent), m_onPress(std::move(onPress)) {}

  void watch(QWidget* root) {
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

} // namespace

ChatModel::ChatModel() : ModelCallRecorder(QStringLiteral("ChatModel")), m_life(std::make_unique<QObject>()) {}

ChatModel::~ChatModel() {
  // The window lives in the page's overlay; the model that showed it takes it along.
  delete m_window.data();
}

void ChatModel::setOverlayState(AppContext& app, std::shared_ptr<ChatWindowOverlay> state) {
  m_app = &app;
  m_overlayState = state;
  if (!state) return;
  state->addMiddleBlockedListener(m_life.get(), [this](bool blocked) {
    if (!blocked) m_focused.set(false);
  });
}

void ChatModel::setChatWindowPosition(QPointF position) { m_position = position; }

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
  // The chat panel comes with the connection manager's chat; the window frames an empty panel.
  auto* panel = new QWidget;
  panel->setObjectName(QStringLiteral("chatPanel"));
  QWidget* window = state->buildChatWindow(*m_app, chatInitPos.value_or(m_position), panel, std::move(hooks), overlay);
  auto* watcher = new ChatWindowPressWatcher([this] { onChatWindowPressed(); }, window);
  watcher->watch(window);
  window->show();
  window->raise();
  m_window = window;
}

void ChatModel::onChatWindowPressed() {
  if (m_focused.value()) return;
  m_focused.set(true);
  setMiddleBlocked(true);
}

void ChatModel::hideChatWindowOverlay() {
  if (!m_window) return;
  setMiddleBlocked(false);
  QWidget* window = m_window;
  m_window = nullptr;
  window->hide();
  window->deleteLater(); // its close button may be the sender
}

void ChatModel::toggleChatOverlay() {
  if (m_window) hideChatWindowOverlay();
  else showChatWindowOverlay();
}

void ChatModel::close() {
  record(QStringLiteral("close"));
  hideChatWindowOverlay();
}

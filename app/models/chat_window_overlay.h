#pragma once
// The page overlay that the session's chat window lies on, as the chat model uses it: the widget
// to show the window on, the block of the overlay's middle layer, and the framing of the chat
// panel as a draggable window. The page's blockable overlay state implements it.

#include "foundation/rx.h"

#include <QPointF>

#include <functional>

class AppContext;
class ChatModel;
class QObject;
class QWidget;

// The floating chat window, 250 by 350, framing the chat panel of a chat model.
struct ChatWindowHooks {
  Rx<bool>* windowFocused = nullptr; // full opacity of the title while set
  std::function<void()> hide = {}; // the chat model's hideChatWindowOverlay
  std::function<void(QPointF)> onMoved = {};
};

class ChatWindowOverlay {
public:
  virtual ~ChatWindowOverlay() = default;

  // The widget the chat window goes on; none while the page has no overlay.
  virtual QWidget* chatWindowParent() const = 0;
  virtual void setMiddleBlocked(bool blocked) = 0;
  virtual void addMiddleBlockedListener(QObject* context, std::function<void(bool)> listener) = 0;
  // The chat window around the model's chat panel, a child of the parent; the caller shows it.
  virtual QWidget* buildChatWindow(AppContext& app, QPointF chatInitPos, ChatModel& chat, ChatWindowHooks hooks,
                                   QWidget* parent) = 0;
};

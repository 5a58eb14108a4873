#pragma once
// When a submenu opens and closes under the pointer: widget-free, driven by a timer it is given,
// so that the timing can be tested with a hand-driven clock. The submenu item routes its pointer
// events here and shows or hides the submenu when told.

#include <QPointF>
#include <QRectF>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// A one-shot timer: a QTimer in the app, a hand-driven clock in tests.
class OneShotTimer {
public:
  virtual ~OneShotTimer() = default;
  // Replaces whatever was pending.
  virtual void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class QtOneShotTimer final : public OneShotTimer {
public:
  QtOneShotTimer();
  void start(std::chrono::milliseconds delay, std::function<void()> onTimeout) override;
  void stop() override;
  bool isActive() const override { return m_timer.isActive(); }

private:
  QTimer m_timer; // a member: the timer ends with its owner
  std::function<void()> m_onTimeout;
};

class SubmenuHoverController {
public:
  static constexpr std::chrono::milliseconds kOpenDelay{200};
  static constexpr std::chrono::milliseconds kCloseDelay{400};

  struct Hooks {
    std::function<bool()> canOpen; // shown, enabled, has entries, its menu is the current one
    std::function<void()> show;
    std::function<void()> hide;
  };

  SubmenuHoverController(std::unique_ptr<OneShotTimer> timer, Hooks hooks);

  bool isOpen() const { return m_open; }

  // The pointer rests on the item: the submenu opens after kOpenDelay.
  void pointerEnteredItem(bool enabled);
  // Leaving the item stops an opening that has not happened yet.
  void pointerLeftItem();

  void open();
  void close();

  // While the submenu is open the whole window watches the pointer; positions, the item's
  // rectangle and the parent menu's visible list are in the window's coordinates.
  void pointerMoved(QPointF position, const QRectF& item, const QRectF& parentMenu);
  void pointerPressed(QPointF position, const QRectF& item, const QRectF& parentMenu);
  void pointerLeftWindow();

private:
  enum class Pending { none, open, close };
  void cancel();

  std::unique_ptr<OneShotTimer> m_timer;
  Hooks m_hooks;
  Pending m_pending = Pending::none;
  bool m_open = false;
};

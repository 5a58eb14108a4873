#pragma once
// A queue of events drained by a 100 ms timer; the file-transfer model feeds its confirmation
// dialogs through it. While a drain runs there is no timer, so drains never overlap. A failing event
// (or hook) is logged and the drain goes on, so one bad event never stops the loop.

#include "generated_bridge/detached_task.h"
#include "generated_bridge/window_ended_signal.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcEventLoop)

template <typename Type, typename Data> class BaseEvent {
public:
  BaseEvent(Type type, Data data) : type(std::move(type)), data(std::move(data)) {}
  virtual ~BaseEvent() = default;

  // The callback for an event type, or none.
  virtual std::function<QCoro::Task<void>(const Data&)> findCallback(const Type& type) = 0;

  QCoro::Task<void> consume() {
    auto callback = findCallback(type);
    if (!callback) co_return;
    co_await callback(data);
  }

  Type type;
  Data data;
};

template <typename Event> class BaseEventLoop {
public:
  static constexpr int kDrainIntervalMs = 100;

  virtual ~BaseEventLoop() { close(); }

  void pushEvent(std::unique_ptr<Event> event) { m_queue.push_back(std::move(event)); }

  // While a drain runs it starts the timer itself when it ends: a second timer would drain twice.
  void onReady() {
    if (m_draining) {
      m_closed = false;
      return;
    }
    startTimer();
  }
  // Events still queued stay unconsumed.
  void close() {
    m_closed = true;
    m_timer.reset();
  }

protected:
  virtual QCoro::Task<void> onDrainStart() { co_return; }
  virtual QCoro::Task<void> onPreConsume(Event&) { co_return; }
  virtual QCoro::Task<void> onPostConsume(Event&) { co_return; }
  virtual QCoro::Task<void> onEventsClear() { co_return; }

private:
  size_t pendingCount() const { return m_queue.size(); }
  bool hasTimer() const { return m_timer != nullptr; }

  void startTimer() {
    m_closed = false;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kDrainIntervalMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { tick(); });
    m_timer->start();
  }

  void tick() {
    if (m_queue.empty()) return; // the timer keeps running
    m_timer.release()->deleteLater(); // we are inside its signal
    m_draining = true;
    startDetached(drain(), lcEventLoop(), "an event loop's drain");
  }

  QCoro::Task<void> drain() {
    try {
      co_await onDrainStart();
    } catch (...) {
      const QString error = currentError();
      qCWarning(lcEventLoop).noquote() << "drain start failed:" << error;
    }
    while (!m_queue.empty()) {
      std::unique_ptr<Event> event = std::move(m_queue.front());
      m_queue.pop_front();
      try {
        co_await onPreConsume(*event);
        co_await event->consume();
        co_await onPostConsume(*event);
      } catch (...) {
        const QString error = currentError();
        // The type names the event; its data may hold secrets.
        qCWarning(lcEventLoop).noquote() << "event" << event->type << "failed:" << error;
      }
    }
    try {
      co_await onEventsClear();
    } catch (...) {
      const QString error = currentError();
      qCWarning(lcEventLoop).noquote() << "events clear failed:" << error;
    }
    m_draining = false;
    if (!m_closed) startTimer();
  }

  // The text of the exception being handled. The end of the window is no failure of an event: it
  // goes on unwinding the drain.
  static QString currentError() {
    try {
      throw;
    } catch (const WindowEndedSignal&) {
      throw;
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    } catch (...) {
      return QStringLiteral("an unknown error");
    }
  }

  std::deque<std::unique_ptr<Event>> m_queue;
  std::unique_ptr<QTimer> m_timer;
  bool m_closed = false;
  bool m_draining = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static size_t pendingCount(const BaseEventLoop& self) { return self.pendingCount(); }
    static bool hasTimer(const BaseEventLoop& self) { return self.hasTimer(); }
  };
};

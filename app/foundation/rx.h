#pragma once
// An observable value: the one primitive models keep their state in. Subscriptions are tied to the
// life of a QObject so that a destroyed widget is never called back, and can be cancelled.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

// Lets one listener of an Rx go. Dropping the handle keeps the listener: only cancel ends it. Safe
// to use after the value is gone, and from inside a listener (a cancelled listener is not called
// again, not even later in the same notification).
class RxSubscription {
public:
  RxSubscription() = default;

private:
  template <typename T> friend class Rx;
  explicit RxSubscription(std::weak_ptr<bool> active) : m_active(std::move(active)) {}
  std::weak_ptr<bool> m_active;

  void cancel() {
    if (auto active = m_active.lock()) *active = false;
    m_active.reset();
  }
  bool isActive() const {
    const auto active = m_active.lock();
    return active && *active;
  }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void cancel(RxSubscription& self) { self.cancel(); }
    static bool isActive(const RxSubscription& self) { return self.isActive(); }
  };
};

template <typename T> class Rx {
public:
  using Listener = std::function<void(const T&)>;

  Rx() = default;
  explicit Rx(T initial) : m_value(std::move(initial)) {}
  Rx(const Rx&) = delete;
  Rx& operator=(const Rx&) = delete;

  const T& value() const { return m_value; }
  const T& operator()() const { return m_value; }

  // Listeners run only when the value really changes.
  void set(T value) {
    if (value == m_value) return;
    m_value = std::move(value);
    notify();
  }
  // Changes the value in place and notifies, for containers.
  template <typename F> void update(F&& change) {
    change(m_value);
    notify();
  }

  // The listener lives as long as the context (a null context: as long as this value) or until
  // the answered subscription is cancelled.
  RxSubscription subscribe(QObject* context, Listener listener) {
    auto active = std::make_shared<bool>(true);
    m_listeners.push_back(
        {QPointer<QObject>(context), context != nullptr, std::make_shared<Listener>(std::move(listener)), active});
    return RxSubscription(active);
  }

private:
  size_t listenerCount() const {
    size_t count = 0;
    for (const auto& e : m_listeners) count += e.live() ? 1 : 0;
    return count;
  }

  struct Entry {
    QPointer<QObject> context;
    bool hasContext;
    std::shared_ptr<Listener> listener;
    std::shared_ptr<bool> active;
    bool live() const { return *active && !(hasContext && !context); }
  };

  // Each listener is handed a copy of the value, which a listener's own set cannot change under
  // the others. A set from inside a listener is not notified within the running round: the round
  // ends and a new one hands everybody the latest value, so that the last call each listener got
  // carries the value as it stands.
  void notify() {
    if (m_notifying) {
      m_again = true;
      return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    struct Round {
      Rx* rx;
      const std::weak_ptr<bool>& alive;
      ~Round() {
        if (!alive.expired()) rx->m_notifying = false;
      }
    } round{this, alive};
    m_notifying = true;
    do {
      m_again = false;
      std::erase_if(m_listeners, [](const Entry& e) { return !e.live(); });
      // Copies: listeners may subscribe others, cancel, or set the value while they run.
      const auto listeners = m_listeners;
      const T current = m_value;
      for (const auto& e : listeners) {
        if (!e.live()) continue;
        (*e.listener)(current);
        // A listener may have dropped the value itself.
        if (alive.expired()) return;
        if (m_again) break;
      }
    } while (m_again);
  }

  T m_value{};
  std::vector<Entry> m_listeners;
  bool m_notifying = false;
  bool m_again = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static size_t listenerCount(const Rx& self) { return self.listenerCount(); }
  };
};

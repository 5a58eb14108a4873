#pragma once
// An observable value: the one primitive models keep their state in. Subscriptions are tied to the
// life of a QObject so that a destroyed widget is never called back.

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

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

  // The listener lives as long as the context; a null context means as long as this value.
  void subscribe(QObject* context, Listener listener) {
    m_listeners.push_back({QPointer<QObject>(context), context != nullptr, std::make_shared<Listener>(std::move(listener))});
  }
  size_t listenerCount() const { return m_listeners.size(); }

private:
  struct Entry {
    QPointer<QObject> context;
    bool hasContext;
    std::shared_ptr<Listener> listener;
  };
  void notify() {
    std::erase_if(m_listeners, [](const Entry& e) { return e.hasContext && !e.context; });
    // A copy: listeners may subscribe others while they run.
    const auto listeners = m_listeners;
    for (const auto& e : listeners) {
      if (e.hasContext && !e.context) continue;
      (*e.listener)(m_value);
    }
  }

  T m_value{};
  std::vector<Entry> m_listeners;
};

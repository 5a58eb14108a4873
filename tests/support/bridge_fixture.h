#pragma once
// Fixtures of the tests that drive the bridge over the stand-in core: a window (engine, its set of
// built bridge types, and a bridge over the core through a lookup that can hide chosen symbols and
// counts what it was asked), and helpers to settle tasks, call operations and name their outcomes.

#include "generated_bridge/call_kind.h"
#include "stand_in_core.h"
#include "wait_until.h"

#include <uiengine/engine.h>

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// The bridge's typed interface (generated_bridge/tavrisol_impl.h) is the costliest header of the
// tree: the tests that call its operations include it themselves.
class TavrisolImpl;
class CoreStringList;
struct CursorShape;

// A call through the bridge in Qt Test's data rows, declared once for the tests that carry one.
Q_DECLARE_METATYPE(std::function<void(TavrisolImpl&)>)

class BridgeWindow {
public:
  // Builds the bridge at once unless asked not to.
  explicit BridgeWindow(StandInCore& core, std::set<std::string> hidden = {}, bool build = true);
  ~BridgeWindow();

  TavrisolImpl& bridge() { return *m_bridge; }
  // Builds (another) bridge in this window; throws what construction throws.
  void build();
  // Symbol lookup over the core (a SymbolLookup): hidden names are missing, every ask is counted.
  std::function<void*(const char* name)> lookup();

  uiengine::Engine engine;
  std::set<std::string> builtTypes; // the bridge's BridgeTypeSet
  std::set<std::string> hidden;
  std::map<std::string, int> asked;

private:
  StandInCore& m_core;
  std::unique_ptr<TavrisolImpl> m_bridge; // last: destroyed before the engine
};

// Processes events for a while, for checks that something does not happen.
void settleFor(int ms);

template <class T> struct Settled {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
  std::exception_ptr error;
};

template <class T> QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<Settled<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      out->value.emplace();
    } else {
      out->value.emplace(co_await task);
    }
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Follows the task to its end; the returned record fills in when it settles.
template <class T> std::shared_ptr<Settled<T>> settle(QCoro::Task<T>&& task) {
  auto out = std::make_shared<Settled<T>>();
  settleInto(std::move(task), out);
  return out;
}

// The task's value once it settles (10 s at most: windows start slowly on a loaded machine; a call
// that carries thousands of records may be given longer); rethrows its error, throws "no answer"
// when it never settles.
template <class T> T await(QCoro::Task<T>&& task, int timeoutMs = 10000) {
  auto settled = settle(std::move(task));
  if (!waitUntil([&] { return settled->done; }, timeoutMs)) throw std::runtime_error("no answer");
  if (settled->error) std::rethrow_exception(settled->error);
  if constexpr (!std::is_void_v<T>) return *settled->value;
}

// The name of an error as the tests compare it: CoreCallError's text form, "TypeError",
// "RangeError", "closed" (the internal close signal), "lookup <symbol>", "window ended"
// (WindowEndedSignal), or the error's text.
QString errorText(const std::exception_ptr& error);
QString errorName(const std::exception& error);
// Runs the function and names what it threw; "no error" when it threw nothing.
QString thrownBy(const std::function<void()>& f);

QString describe(std::monostate);
QString describe(const QString& text);
QString describe(bool flag);
QString describe(int64_t number);
QString describe(double number);
QString describe(const CoreStringList& list);
QString describe(const std::vector<int32_t>& list);
QString describe(const CursorShape& shape);
template <class T> QString describe(const std::optional<T>& value) {
  return value ? describe(*value) : QStringLiteral("none");
}

// "= <value>" when the task gave a value, else the error's name; "pending" while unsettled.
template <class T> QString outcome(const Settled<T>& settled) {
  if (!settled.done) return QStringLiteral("pending");
  if (settled.error) return errorText(settled.error);
  return QStringLiteral("= ") + describe(*settled.value);
}

// Calls a typed method of the operation Op and waits for its answer: "ok", "error: <name>",
// "pending" when an async call never settles, or "stream ended" when a stream does not stay open.
template <class Op, class Call> QString operationOutcome(StandInCore& core, Call&& call) {
  if constexpr (Op::kind == bridge::CallKind::async) {
    auto settled = settle(call());
    if (!waitUntil([&] { return settled->done; })) return QStringLiteral("pending");
    return settled->error ? QStringLiteral("error: ") + errorText(settled->error) : QStringLiteral("ok");
  } else if constexpr (Op::kind == bridge::CallKind::sync) {
    try {
      if constexpr (std::is_void_v<decltype(call())>)
        call();
      else
        (void)call();
    } catch (...) {
      return QStringLiteral("error: ") + errorText(std::current_exception());
    }
    return QStringLiteral("ok");
  } else {
    // A stream answers with items over time; listening must reach the core and keep it open.
    auto stream = call();
    bool failed = false;
    auto subscription = stream.listen([](auto) {}, [&](const std::exception&) { failed = true; });
    core.drain();
    return failed || !subscription.isActive() ? QStringLiteral("stream ended") : QStringLiteral("ok");
  }
}

// Calls the operation's typed method once: the empty text when the core exports the symbol, the
// call answered and the core counted exactly that one call; else what went wrong.
template <class Op, class Call> QString faultReachingCore(StandInCore& core, const char* symbol, Call&& call) {
  if (!core.exports((std::string("wire_") + symbol).c_str())) return QStringLiteral("no export");
  const int64_t before = core.calls(symbol);
  const QString outcome = operationOutcome<Op>(core, std::forward<Call>(call));
  if (outcome != QLatin1String("ok")) return outcome;
  core.waitIdle();
  const int64_t counted = core.calls(symbol) - before;
  return counted == 1 ? QString() : QStringLiteral("the core counted %1 calls").arg(counted);
}

// JSON written with single quotes, so that test sources need no raw strings: moc misreads them.
std::string js(const char* text);

inline const QUuid kSessionId{QStringLiteral("{6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f}")};
// The session id's 16 bytes as the core's argument JSON shows them.
std::string sessionIdJson();

/*
 * Runs tasks that nobody awaits and turns whatever they throw into a log line, so that no
 * exception is lost or escapes.
 */
#include "models/session_tasks.h"

#include "generated_bridge/core_call_error.h"
#include "generated_bridge/window_ended_signal.h"
#include "models/session_json.h"

#include <exception>

Q_LOGGING_CATEGORY(lcSession, "brisen.session")

namespace {

// Both parameters are taken by value and so live in the coroutine's frame; references would dangle
// after the first wait.
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString what) {
  try {
    co_await task;
  } catch (const WindowEndedSignal&) {
    qCDebug(lcSession).noquote() << what << "stopped: its window ended";
  } catch (const CoreCallError& e) {
    // Code and message only: the details may carry whatever the core put there.
    qCWarning(lcSession).noquote() << what << "failed:" << e.code() << e.message();
  } catch (const std::exception& e) {
    // describeJsonError keeps the input out of the log, which a JSON error's own what() may quote.
    qCWarning(lcSession).noquote() << what << "failed:" << describeJsonError(e);
  } catch (...) {
    qCWarning(lcSession).noquote() << what << "failed with an unknown error";
  }
}

} // namespace

// Dropping the returned QCoro task does not cancel it: the coroutine goes on by itself.
void startSessionTask(QCoro::Task<void>&& task, QString what) { runLogged(std::move(task), std::move(what)); }

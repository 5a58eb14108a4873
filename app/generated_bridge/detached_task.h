#pragma once
// Tasks that nobody awaits. A QCoro task keeps its exception for whoever awaits it, so a task left
// alone fails without a word: startDetached follows it and logs the failure instead.

#include "generated_bridge/core_call_error.h"
#include "generated_bridge/window_ended_signal.h"

#include <QLoggingCategory>

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace detached_detail {

template <class T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, const QLoggingCategory& category, const char* what) {
  try {
    co_await task;
  } catch (const WindowEndedSignal&) {
    qCDebug(category).noquote() << what << "stopped: its window ended";
  } catch (const CoreCallError& e) {
    // The code and message only: the details may carry whatever the core put there.
    qCWarning(category).noquote() << what << "failed:" << e.code() << e.message();
  } catch (const std::exception& e) {
    qCWarning(category).noquote() << what << "failed:" << e.what();
  } catch (...) {
    qCWarning(category).noquote() << what << "failed with an unknown error";
  }
}

} // namespace detached_detail

// Lets the task (already started) go on by itself; its failure is logged as "<what> failed: ..." in
// the caller's category, which must outlive the task (a Q_LOGGING_CATEGORY does), and so must
// `what`: pass a literal. The task's frames are freed when it ends.
template <class T> void startDetached(QCoro::Task<T>&& task, const QLoggingCategory& category, const char* what) {
  detached_detail::runDetached(std::move(task), category, what);
}

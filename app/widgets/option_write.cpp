#include "widgets/option_write.h"

#include "common/options.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "generated_bridge/core_call_error.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcOptionWrite, "brisen.widgets.option_write")

namespace {

// Any std::exception is a refusal: the core's error reply and the bridge's own errors alike. The
// window's end is none, and passes by.
void sayRefused(const QPointer<AppContext>& context, const std::exception& e) {
  if (const auto* refusal = dynamic_cast<const CoreCallError*>(&e))
    // The code and message only: the details may carry whatever the core put there.
    qCWarning(lcOptionWrite).noquote() << "a setting's write failed:" << refusal->code() << refusal->message();
  else
    qCWarning(lcOptionWrite).noquote() << "a setting's write failed:" << e.what();
  if (context) showToast(*context, writeFailedText(*context, callFailureReason(e)));
}

} // namespace

QCoro::Task<bool> writeOrShowStored(AppContext& app, QCoro::Task<void> write, const QObject* owner,
                                    std::function<void()> showStored) {
  const QPointer<AppContext> context(&app);
  const QPointer<const QObject> guard(owner);
  try {
    co_await std::move(write);
    co_return true;
  } catch (const std::exception& e) {
    sayRefused(context, e);
  }
  if (guard && showStored) showStored();
  co_return false;
}

QCoro::Task<void> writeOrSayWhy(AppContext& app, QCoro::Task<void> write) {
  const QPointer<AppContext> context(&app);
  try {
    co_await std::move(write);
  } catch (const std::exception& e) {
    sayRefused(context, e);
    throw;
  }
}

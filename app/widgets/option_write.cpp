#include "widgets/option_write.h"

#include "common/options.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "generated_bridge/core_call_error.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOptionWrite, "brisen.widgets.option_write")

QCoro::Task<bool> writeOrShowStored(AppContext& app, QCoro::Task<void> write, const QObject* owner,
                                    std::function<void()> showStored) {
  const QPointer<AppContext> context(&app);
  const QPointer<const QObject> guard(owner);
  try {
    co_await std::move(write);
    co_return true;
  } catch (const CoreCallError& e) {
    // The code and message only: the details may carry whatever the core put there.
    qCWarning(lcOptionWrite).noquote() << "a setting's write failed:" << e.code() << e.message();
    if (context) showToast(*context, writeFailedText(*context, e.message()));
  }
  if (guard && showStored) showStored();
  co_return false;
}

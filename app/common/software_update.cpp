#include "common/software_update.h"

#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <nlohmann/json.hpp>
#include <QLoggingCategory>
#include <QString>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcSoftwareUpdate, "brisen.shell.update")

namespace {

constexpr auto kCheckSoftwareUpdateFinish = "check_software_update_finish";
constexpr int kCheckDelayMs = 1000;

QCoro::Task<void> askForUpdateUrl(AppContext& app) {
  try {
    // The core answers later with the event.
    co_await core(app).mainGetSoftwareUpdateUrl();
  } catch (const std::exception& e) {
    qCDebug(lcSoftwareUpdate) << "mainGetSoftwareUpdateUrl failed:" << e.what();
  }
}

} // namespace

void checkUpdate(AppContext& app) {
  if (app.buildFlags().isCustomClient()) return;
  const QString event = QString::fromLatin1(kCheckSoftwareUpdateFinish);
  app.platformFFI().registerEventHandler(event, event, coroutineWith([](AppContext& app, const Json& evt) -> QCoro::Task<void> {
    const auto url = evt.find("url");
    if (url != evt.end() && url->is_string()) app.stateGlobal().updateUrl.set(QString::fromStdString(url->get<std::string>()));
    co_return;
  }, std::ref(app)));
  QTimer::singleShot(kCheckDelayMs, &app, [&app] {
    startDetached(askForUpdateUrl(app), lcSoftwareUpdate(), "the software-update check");
  });
}

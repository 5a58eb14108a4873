#include "common/url_launcher.h"

#include "context/app_context.h"

#include <QDesktopServices>

bool launchUrl(AppContext& app, const QUrl& url) {
  if (const auto* launcher = app.container().tryFind<UrlLauncher>(); launcher && launcher->launch)
    return launcher->launch(url);
  return QDesktopServices::openUrl(url);
}

/*
 * Lets the window's own opener, when set, replace Qt's desktop service.
 */
#include "common/url_launcher.h"

#include "context/app_context.h"

#include <QDesktopServices>

bool launchUrl(AppContext& app, const QUrl& url) {
  if (const auto& open = app.urlOpener()) return open(url);
  return QDesktopServices::openUrl(url);
}

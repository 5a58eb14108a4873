#pragma once
// Opening a URL in the user's browser. Every caller goes through launchUrl, so that a test (or a
// platform plugin later) can put its own launcher in the window's container.

#include <QUrl>

#include <functional>

class AppContext;

struct UrlLauncher {
  // True when the URL was handed to a browser.
  std::function<bool(const QUrl& url)> launch;
};

// The container's launcher when one is registered, else the desktop's.
bool launchUrl(AppContext& app, const QUrl& url);

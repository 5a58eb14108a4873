#pragma once
// Opening a URL in the user's browser. Every caller goes through launchUrl, so that the window's
// maker can give its own opener (AppContext::Options::openUrl).

#include <QUrl>

#include <functional>

class AppContext;

// True when the URL was handed to a browser: the window's opener when it has one, else the desktop's.
bool launchUrl(AppContext& app, const QUrl& url);

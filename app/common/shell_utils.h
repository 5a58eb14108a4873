#pragma once
// Small helpers of the app shell that many screens share: text capitalisation, the settings size of
// incoming-only builds, a per-peer boolean option, window resizability and the Windows target's
// text form.

#include "foundation/option_rules.h"

#include <QSize>
#include <QString>

#include <qcoro/qcorotask.h>

class AppContext;

// The text with its first character (a whole code point) in upper case; the rest is unchanged.
QString toCapitalized(const QString& text);

// The settings window of an incoming-only build.
QSize getIncomingOnlySettingsSize();

// The peer's option read from the core and read as a boolean by the option rules.
bool mainGetPeerBoolOptionSync(AppContext& app, const QString& id, const QString& key);

// Makes this window resizable or not; the window manager's errors reach the caller.
QCoro::Task<void> setResizable(AppContext& app, bool resizable);

// "WindowsTarget.w8_1".
QString toString(WindowsTarget target);

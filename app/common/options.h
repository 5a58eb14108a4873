#pragma once
// Boolean and feature options of the window, read and written through the core by the key rules of
// option_rules.h, and the platform flags of this build.

#include "foundation/option_rules.h"

#include <QString>

#include <qcoro/qcorotask.h>

class AppContext;
class TavrisolImpl;

// Constant in this build.
inline constexpr bool isDesktop = true;
inline constexpr bool isWindows = true;
inline constexpr bool isLinux = false;
inline constexpr bool isMacOS = false;
inline constexpr bool isAndroid = false;
inline constexpr bool isIOS = false;
inline constexpr bool isMobile = isAndroid || isIOS;
inline constexpr bool isWeb = false;
inline constexpr bool isWebDesktop = false;

// The window's bridge to the core; throws before it is built.
TavrisolImpl& core(AppContext& app);

bool kUseCompatibleUiMode(AppContext& app);

bool isOptionFixed(AppContext& app, const QString& key);
QCoro::Task<bool> mainGetBoolOption(AppContext& app, QString key);
bool mainGetBoolOptionSync(AppContext& app, const QString& key);
QCoro::Task<void> mainSetBoolOption(AppContext& app, QString key, bool value);
bool mainGetLocalBoolOptionSync(AppContext& app, const QString& key);
QCoro::Task<void> mainSetLocalBoolOption(AppContext& app, QString key, bool value);

bool isUnlockPinDisabled(AppContext& app);
bool isChangeIdDisabled(AppContext& app);
bool isChangePermanentPasswordDisabled(AppContext& app);
bool whitelistNotEmpty(AppContext& app);
bool idWhitelistNotEmpty(AppContext& app);
QCoro::Task<bool> callMainCheckSuperUserPermission(AppContext& app);
// Stores "stop-service"; the write starts at once and its answer (a refusal too) is the caller's.
QCoro::Task<void> start_service(AppContext& app, bool start);
int64_t versionCmp(AppContext& app, const QString& a, const QString& b);

// The user-visible form of a text key or English phrase, in the system's locale.
QString translate(AppContext& app, const QString& text);
// What the user is told of a change the core could not store, with the core's reason.
QString writeFailedText(AppContext& app, const QString& reason);
QString localeName();

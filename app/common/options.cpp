/*
 * Passes option values to and from the core as text and converts them by key: option2bool on the
 * way in, the build flags' bool2option on the way out. Nothing is cached, so each call asks the
 * core again. The coroutines take their key by value, which keeps it alive across a suspension,
 * but hold the AppContext by reference, so the context has to outlive the task.
 */
#include "common/options.h"

#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <QLocale>

TavrisolImpl& core(AppContext& app) { return app.platformFFI().ffiBind(); }

// True for the w7 target alone; a build number that maps to an older or newer target gives false.
bool kUseCompatibleUiMode(AppContext& app) {
  return getWindowsTarget(app.platformFFI().windowsBuildNumber()) == WindowsTarget::w7;
}

bool isOptionFixed(AppContext& app, const QString& key) { return core(app).mainIsOptionFixed(key); }

QCoro::Task<bool> mainGetBoolOption(AppContext& app, QString key) {
  const QString value = co_await core(app).mainGetOption(key);
  co_return option2bool(key, value);
}

bool mainGetBoolOptionSync(AppContext& app, const QString& key) {
  return option2bool(key, core(app).mainGetOptionSync(key));
}

QCoro::Task<void> mainSetBoolOption(AppContext& app, QString key, bool value) {
  co_await core(app).mainSetOption(key, app.buildFlags().bool2option(key, value));
}

bool mainGetLocalBoolOptionSync(AppContext& app, const QString& key) {
  return option2bool(key, core(app).mainGetLocalOption(key));
}

QCoro::Task<void> mainSetLocalBoolOption(AppContext& app, QString key, bool value) {
  co_await core(app).mainSetLocalOption(key, app.buildFlags().bool2option(key, value));
}

bool isUnlockPinDisabled(AppContext& app) {
  // Only the exact text "Y" disables the feature; an empty value or "y" leaves it enabled. The two
  // checks below follow the same rule.
  return core(app).mainGetBuildinOption(QStringLiteral("disable-unlock-pin")) == QLatin1String("Y");
}

bool isChangeIdDisabled(AppContext& app) {
  return core(app).mainGetBuildinOption(QStringLiteral("disable-change-id")) == QLatin1String("Y");
}

bool isChangePermanentPasswordDisabled(AppContext& app) {
  return core(app).mainGetBuildinOption(QStringLiteral("disable-change-permanent-password")) == QLatin1String("Y");
}

bool whitelistNotEmpty(AppContext& app) {
  return whitelistValueNotEmpty(core(app).mainGetOptionSync(QStringLiteral("whitelist")));
}

bool idWhitelistNotEmpty(AppContext& app) {
  return whitelistValueNotEmpty(core(app).mainGetOptionSync(QStringLiteral("id-whitelist")));
}

QCoro::Task<bool> callMainCheckSuperUserPermission(AppContext& app) {
  co_return co_await core(app).mainCheckSuperUserPermission();
}

QCoro::Task<void> start_service(AppContext& app, bool start) {
  // The option is stored in the negative: start true writes false to "stop-service", start false
  // writes true.
  return mainSetBoolOption(app, QStringLiteral("stop-service"), !start);
}

int64_t versionCmp(AppContext& app, const QString& a, const QString& b) {
  // Positive when a has the larger version number, zero when the numbers are equal, negative
  // otherwise.
  return core(app).versionToNumber(a) - core(app).versionToNumber(b);
}

QString localeName() { return QLocale::system().name(); }

QString translate(AppContext& app, const QString& text) {
  return translateText(text, [&app](const QString& t) {
    // Without a core, or when it fails, a screen still shows its text, untranslated.
    if (!app.platformFFI().hasBridge()) return t;
    try {
      return app.platformFFI().translate(t, localeName());
    } catch (const std::exception&) {
      return t;
    }
  });
}

QString writeFailedText(AppContext& app, const QString& reason) {
  // The reason goes inside the key's braces, which it must not close early.
  QString inner = reason;
  // For example, the reason "bad {x}" gives the key "option-write-failed-{bad (x)}-tip".
  inner.replace(u'{', u'(').replace(u'}', u')');
  return translate(app, QStringLiteral("option-write-failed-{%1}-tip").arg(inner));
}

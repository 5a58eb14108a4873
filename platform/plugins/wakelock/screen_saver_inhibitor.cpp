/*
 * Sends an asynchronous Inhibit call when the screen saver is to be held off and gives the
 * returned cookie back with UnInhibit when it is not. New wishes and answers to Inhibit both end
 * in settle, which compares what is wanted with what is held and starts at most one step. While an
 * Inhibit call is out, settle does nothing, so no second cookie can arrive and replace the first.
 */
#include "plugins/wakelock/screen_saver_inhibitor.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcScreenSaver, "brisen.plugins.wakelock.screensaver")

namespace {

// Long enough for a busy desktop, short enough that a stuck service is soon given up on.
constexpr int kScreenSaverCallTimeoutMs = 3000;

QDBusMessage screenSaverCall(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kScreenSaverService), QString::fromLatin1(kScreenSaverPath),
                                        QString::fromLatin1(kScreenSaverInterface), QString::fromLatin1(method));
}

QString dbusErrorText(const QDBusError& error) { return error.name() + QStringLiteral(": ") + error.message(); }

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QString applicationName, QString reason,
                                           QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_applicationName(std::move(applicationName)), m_reason(std::move(reason)) {}

void ScreenSaverInhibitor::setInhibited(bool on) {
  if (on == m_wanted) return;
  m_wanted = on;
  if (!on) m_tried = false;
  settle();
}

void ScreenSaverInhibitor::settle() {
  // The answer on its way settles again: a cookie that came too late is handed back then.
  if (m_waiting) return;
  if (m_wanted && !m_cookie && !m_tried) {
    inhibit();
  } else if (!m_wanted && m_cookie) {
    const quint32 cookie = *m_cookie;
    // Cleared before the call goes out, so the same cookie is not returned twice.
    m_cookie.reset();
    unInhibit(cookie);
  }
}

void ScreenSaverInhibitor::inhibit() {
  m_tried = true;
  if (!m_bus.isConnected()) {
    unavailable(QStringLiteral("no session bus (%1)").arg(dbusErrorText(m_bus.lastError())));
    return;
  }
  QDBusMessage call = screenSaverCall("Inhibit");
  call << m_applicationName << m_reason;
  m_waiting = true;
  // The watcher is a child of this object, which is also the connection's context, so the lambda
  // does not run once the object is gone.
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kScreenSaverCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
    answered->deleteLater();
    m_waiting = false;
    const QDBusPendingReply<quint32> reply = *answered;
    if (reply.isError()) unavailable(dbusErrorText(reply.error()));
    else m_cookie = reply.value();
    // If the wish was withdrawn meanwhile, a cookie of 7 just stored goes straight back as
    // UnInhibit(7). If it was withdrawn and made again, the cookie is kept, or after an error
    // Inhibit is tried once more, since m_tried was cleared.
    settle();
  });
}

void ScreenSaverInhibitor::unInhibit(quint32 cookie) {
  QDBusMessage call = screenSaverCall("UnInhibit");
  call << cookie;
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kScreenSaverCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* answered) {
    answered->deleteLater();
    if (answered->isError())
      qCDebug(lcScreenSaver).noquote() << "letting the screen saver go failed:" << dbusErrorText(answered->error());
  });
}

void ScreenSaverInhibitor::unavailable(const QString& why) {
  if (m_toldUnavailable) return;
  m_toldUnavailable = true;
  qCDebug(lcScreenSaver).noquote() << "no screen saver to hold off, the wake lock is only counted:" << why;
}

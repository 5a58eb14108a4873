#pragma once
// Holds the desktop's screen saver off through the freedesktop ScreenSaver service on a D-Bus bus:
// "Inhibit" answers a cookie, "UnInhibit" with that cookie lets go. Every call is asynchronous, so a
// slow or missing service never holds up the GUI thread. Where no service answers (no bus, or no one
// owns the name) one debug line says so and nothing else happens.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

inline constexpr const char* kScreenSaverService = "org.freedesktop.ScreenSaver";
inline constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
inline constexpr const char* kScreenSaverInterface = "org.freedesktop.ScreenSaver";

class ScreenSaverInhibitor : public QObject {
public:
  ScreenSaverInhibitor(QDBusConnection bus, QString applicationName, QString reason, QObject* parent = nullptr);

  // Whether the screen saver should be held off now. Repeated wishes cost nothing; a wish that
  // changes while a call is on its way is settled when the answer comes.
  void setInhibited(bool on);

  // The service's cookie while it holds our inhibition.
  std::optional<quint32> cookie() const { return m_cookie; }
  // Whether an "Inhibit" call waits for its answer.
  bool isWaiting() const { return m_waiting; }

private:
  void settle();
  void inhibit();
  void unInhibit(quint32 cookie);
  void unavailable(const QString& why);

  QDBusConnection m_bus;
  QString m_applicationName;
  QString m_reason;
  bool m_wanted = false;
  // Tried once for the present hold: a service that failed is asked again only by the next hold.
  bool m_tried = false;
  bool m_waiting = false;
  bool m_toldUnavailable = false;
  std::optional<quint32> m_cookie;
};

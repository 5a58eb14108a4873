#pragma once
// The one line that tells whether the local service can be reached: a coloured dot, the status text
// and, while the service is stopped, the link that starts it. It polls the core every second and
// publishes the status and the number of video connections in the window's StateGlobal.

#include "foundation/rx.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class AppContext;
class QLabel;
class SessionClock;
class SessionTimer;
enum class SvcStatus;

// The tag under which the home page registers the window's stop-service flag (a shared Rx<bool>).
inline const QString kStopServiceTag = QStringLiteral("stop-service");

// "status_num" of the core's connect status: 1 ready, 0 connecting, anything else not ready.
SvcStatus svcStatusOf(long long statusNum);

class OnlineStatusWidget : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kPollInterval{1000};
  static constexpr int kLineHeight = 42;

  // `onSvcStatusChanged` runs every time the status text is made. A null clock: the window's Qt
  // timers.
  explicit OnlineStatusWidget(AppContext& app, std::function<void()> onSvcStatusChanged = {},
                              std::shared_ptr<SessionClock> clock = nullptr, QWidget* parent = nullptr);
  ~OnlineStatusWidget() override;

  // One poll of the core: the status and the video connections into StateGlobal.
  QCoro::Task<void> updateStatus();

  QColor dotColor() const;
  QString statusText() const;

private:
  void rebuild();
  void scheduleNextPoll(std::chrono::milliseconds delay);

  AppContext& m_app;
  std::function<void()> m_onSvcStatusChanged;
  std::shared_ptr<Rx<bool>> m_stopService;
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<SessionTimer> m_pollTimer;
  bool m_incomingOnly = false;
  QWidget* m_dot = nullptr;
  QLabel* m_text = nullptr;
  QLabel* m_startLink = nullptr;

  QLabel* startServiceLink() const { return m_startLink; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QLabel* startServiceLink(const OnlineStatusWidget& self) { return self.startServiceLink(); }
  };
};

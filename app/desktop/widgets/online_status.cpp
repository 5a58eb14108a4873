/*
 * Shows the service state as a dot, a text and a start link, and keeps that state fresh by polling
 * the core. A timer starts updateStatus, which writes the parsed answer into StateGlobal; the
 * subscriptions there and on the stop-service flag lead back to rebuild, which redraws from the
 * current values. The poll thus never touches the labels itself. The stop-service flag outranks
 * the polled status in both colour and text.
 */
#include "desktop/widgets/online_status.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/option_write.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/widgets/tabbar_widget_rules.h"
#include "foundation/json_text.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/session_clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcOnlineStatus, "brisen.home.online_status")

namespace {

constexpr int kDotSize = 8;
constexpr int kDotMargin = 14;
constexpr int kStatusFontSize = 14;
constexpr int kIncomingOnlyTextWidth = 226;
constexpr int kIncomingOnlyRightMargin = 8;
constexpr int kIncomingOnlyLinkIndent = 22;
constexpr int kIncomingOnlyLinkGap = 2;

} // namespace

// Any value besides 1 and 0, such as -1 or 2, falls through to notReady.
SvcStatus svcStatusOf(long long statusNum) {
  if (statusNum == 1) return SvcStatus::ready;
  if (statusNum == 0) return SvcStatus::connecting;
  return SvcStatus::notReady;
}

OnlineStatusWidget::OnlineStatusWidget(AppContext& app, std::function<void()> onSvcStatusChanged,
                                       std::shared_ptr<SessionClock> clock, QWidget* parent)
    : QWidget(parent), m_app(app), m_onSvcStatusChanged(std::move(onSvcStatusChanged)),
      m_clock(clock ? std::move(clock) : std::make_shared<QtSessionClock>()) {
  setObjectName(QStringLiteral("OnlineStatusWidget"));
  m_stopService = app.container().isRegistered<std::shared_ptr<Rx<bool>>>(kStopServiceTag)
                      ? app.container().find<std::shared_ptr<Rx<bool>>>(kStopServiceTag)
                      : nullptr;
  if (!m_stopService) {
    // The home page registers the flag before it builds its panes; alone, the line shows the status only.
    qCDebug(lcOnlineStatus) << "no stop-service flag is registered";
    // A private flag fixed at false stands in, so the rest of the class can read m_stopService
    // without null checks.
    m_stopService = std::make_shared<Rx<bool>>(false);
  }
  m_incomingOnly = tabbar::isIncomingOnlyBuild(app);

  m_dot = new QWidget(this);
  m_dot->setObjectName(QStringLiteral("statusDot"));
  m_dot->setFixedSize(kDotSize, kDotSize);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("statusText"));
  QFont font = m_text->font();
  font.setPixelSize(kStatusFontSize);
  m_text->setFont(font);
  m_startLink = new QLabel(this);
  m_startLink->setObjectName(QStringLiteral("startServiceLink"));
  m_startLink->setFont(font);
  m_startLink->setCursor(Qt::PointingHandCursor);
  m_startLink->setTextFormat(Qt::RichText);
  // The link only asks for the start. It disappears when the stop-service flag changes and rebuild
  // runs, not on the click.
  connect(m_startLink, &QLabel::linkActivated, this, [this] {
    // Refused, it is said; the line keeps showing the service as stopped.
    startDetached(writeOrShowStored(m_app, start_service(m_app, true)), lcOnlineStatus(),
                  "starting the service");
  });

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addSpacing(kDotMargin);
  row->addWidget(m_dot, 0, Qt::AlignVCenter);
  row->addSpacing(kDotMargin);
  row->addWidget(m_text, 0, Qt::AlignVCenter);
  if (m_incomingOnly) {
    // The fixed width keeps the row from changing size as the status text changes.
    m_text->setFixedWidth(kIncomingOnlyTextWidth);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, kIncomingOnlyRightMargin, 0);
    column->setSpacing(kIncomingOnlyLinkGap);
    column->addLayout(row);
    auto* linkRow = new QHBoxLayout;
    // The dot spans 14 to 22 pixels from the left (margin 14 plus size 8), so an indent of 22
    // starts the link at the dot's right edge.
    linkRow->setContentsMargins(kIncomingOnlyLinkIndent, 0, 0, 0);
    linkRow->addWidget(m_startLink);
    linkRow->addStretch(1);
    column->addLayout(linkRow);
  } else {
    setFixedHeight(kLineHeight);
    row->addSpacing(kDotMargin);
    row->addWidget(m_startLink, 0, Qt::AlignVCenter);
    row->addStretch(1);
    setLayout(row);
  }

  m_stopService->subscribe(this, [this](bool) { rebuild(); });
  app.stateGlobal().svcStatus.subscribe(this, [this](SvcStatus) { rebuild(); });
  // Fills the line once before any poll has answered, from whatever status StateGlobal holds now.
  rebuild();
  m_pollTimer = m_clock->makeTimer();
  // A zero delay sends the first poll through the timer as well, so it runs after the constructor
  // instead of inside it.
  scheduleNextPoll(std::chrono::milliseconds(0));
}

OnlineStatusWidget::~OnlineStatusWidget() = default;

void OnlineStatusWidget::scheduleNextPoll(std::chrono::milliseconds delay) {
  // The next run is due a period later whether or not this one has its answer yet.
  m_pollTimer->start(delay, [this] {
    // The timer is set again before the poll starts, so a failed or slow poll cannot end the
    // cycle. A core that takes longer than kPollInterval to answer can therefore have more than
    // one poll under way.
    scheduleNextPoll(kPollInterval);
    startDetached(updateStatus(), lcOnlineStatus(), "updating the online status");
  });
}

QCoro::Task<void> OnlineStatusWidget::updateStatus() {
  // The widget can be destroyed while the core answers, so `self` is tested before anything is
  // published. Past the await only locals are used, not members.
  QPointer<OnlineStatusWidget> self(this);
  AppContext* app = &m_app;
  const QString text = co_await core(*app).mainGetConnectStatus();
  if (!self) co_return;
  const nlohmann::ordered_json status = json_text::parseOrDiscarded(text);
  // Both checks throw before anything is set, so a malformed answer leaves the last known status
  // in place.
  if (!status.is_object()) throw std::runtime_error("the connect status is not a JSON object");
  const auto statusNum = status.find("status_num");
  if (statusNum == status.end() || !statusNum->is_number_integer())
    throw std::runtime_error("the connect status has no integer status_num");
  StateGlobal& state = app->stateGlobal();
  state.svcStatus.set(svcStatusOf(statusNum->get<long long>()));
  // The connection count is optional: when it is absent or not an integer, the previous number
  // stays.
  const auto count = status.find("video_conn_count");
  if (count != status.end() && count->is_number_integer()) state.videoConnCount.set(int(count->get<long long>()));
}

QColor OnlineStatusWidget::dotColor() const {
  const SvcStatus status = m_app.stateGlobal().svcStatus();
  // A stopped service shares the connecting colour, whatever the last poll said; the text is what
  // tells the two apart.
  if (m_stopService->value() || status == SvcStatus::connecting) return QColor::fromRgba(theme_colors::serviceConnecting);
  if (status == SvcStatus::ready) return QColor::fromRgba(theme_colors::serviceReady);
  return QColor::fromRgba(theme_colors::serviceNotReady);
}

QString OnlineStatusWidget::statusText() const {
  if (m_stopService->value()) return translate(m_app, QStringLiteral("Service is not running"));
  // Ready leaves the switch and is answered by the last return, which also gives the function a
  // value on every path.
  switch (m_app.stateGlobal().svcStatus()) {
  case SvcStatus::connecting: return translate(m_app, QStringLiteral("connecting_status"));
  case SvcStatus::notReady: return translate(m_app, QStringLiteral("not_ready_status"));
  case SvcStatus::ready: break;
  }
  return translate(m_app, QStringLiteral("Ready"));
}

void OnlineStatusWidget::rebuild() {
  // A radius of half the dot's size, 8 / 2 = 4, makes the square widget a circle.
  m_dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                           .arg(dotColor().name(QColor::HexArgb))
                           .arg(kDotSize / 2));
  m_text->setText(statusText());
  // Called once the text is in place, so the callback can already read the new status, but before
  // the link is shown or hidden.
  if (m_onSvcStatusChanged) m_onSvcStatusChanged();
  // The label renders rich text, so the translation is escaped to keep characters such as "<" or
  // "&" from being read as markup.
  m_startLink->setText(QStringLiteral("<a href=\"start\" style=\"text-decoration: underline;\">%1</a>")
                           .arg(translate(m_app, QStringLiteral("Start service")).toHtmlEscaped()));
  m_startLink->setVisible(m_stopService->value());
}

#include "moc_online_status.cpp"

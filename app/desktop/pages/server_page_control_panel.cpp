#include "desktop/pages/server_page_control_panel.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/audio_input.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/server_page_request_card.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/cm_click_time.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcCmPanel, "brisen.cm.panel")

namespace cm_panel_detail {

constexpr int kButtonHeight = 28;
constexpr int kButtonIconSize = 16;

// A button that also reports where a press went down (the audio chooser opens there).
class PanelButton : public QPushButton {
public:
  using QPushButton::QPushButton;
  std::function<void(QPoint globalPos)> onTapDown;

protected:
  void mousePressEvent(QMouseEvent* event) override {
    QPushButton::mousePressEvent(event);
    if (onTapDown && event->button() == Qt::LeftButton) onTapDown(event->globalPosition().toPoint());
  }
};

} // namespace cm_panel_detail

CmControlPanel::View CmControlPanel::viewOf(const Client& client) {
  if (!client.authorized) return View::unauthorized;
  return client.disconnected ? View::disconnected : View::authorized;
}

CmControlPanel::CmControlPanel(AppContext& app, FFI& ffi, std::shared_ptr<Client> client, QWidget* parent)
    : QWidget(parent), m_app(&app), m_ffi(&ffi), m_client(std::move(client)), m_view(viewOf(*m_client)) {
  setObjectName(QStringLiteral("cmControlPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(6);
  column->addStretch(1); // each view sits at the bottom
  switch (m_view) {
  case View::unauthorized: buildUnauthorized(); break;
  case View::authorized: buildAuthorized(); break;
  case View::disconnected: buildDisconnected(); break;
  }
}

bool CmControlPanel::elevationOffered() const {
  if (!m_app || !m_ffi || m_client->type() != ClientType::remote || !m_ffi->serverModel().showElevation) return false;
  try {
    return m_app->platformFFI().ffiBind().cmCanElevate();
  } catch (const std::exception& e) {
    qCDebug(lcCmPanel) << "cmCanElevate failed:" << e.what();
    return false;
  }
}

void CmControlPanel::afterClickCheck(std::function<void()> action) {
  if (!m_ffi) return;
  // The page builds the panel again when the client's record changes, which may happen while the
  // check waits: the action of a panel that has gone is dropped.
  auto guarded = [self = QPointer<CmControlPanel>(this), action = std::move(action)] {
    if (self) action();
  };
  startDetached(checkClickTime(*m_ffi, m_client->id, std::move(guarded)), lcCmPanel(), "a button of the client panel");
}

QWidget* CmControlPanel::buildButton(const QString& name, QRgb colour, const QString& label, const QString& iconAsset,
                                     std::function<void()> action, const QString& tooltip) {
  auto* button = new cm_panel_detail::PanelButton(translate(*m_app, label), this);
  button->setObjectName(name);
  if (!iconAsset.isEmpty()) {
    button->setIcon(QIcon(tintedAssetPixmap(iconAsset, QColor::fromRgba(theme_colors::white), cm_panel_detail::kButtonIconSize,
                                            button->devicePixelRatioF())));
    button->setIconSize(QSize(cm_panel_detail::kButtonIconSize, cm_panel_detail::kButtonIconSize));
    button->setProperty("iconAsset", iconAsset);
  }
  button->setFixedHeight(cm_panel_detail::kButtonHeight);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; }")
                            .arg(QColor::fromRgba(colour).name(), QColor::fromRgba(theme_colors::white).name()));
  if (!tooltip.isEmpty()) button->setToolTip(translate(*m_app, tooltip));
  if (action)
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] { afterClickCheck(action); });
  return button;
}

void CmControlPanel::minimiseWindow() {
  if (m_app) startDetached(m_app->windowManager().minimize(), lcCmPanel(), "minimising the window");
}

void CmControlPanel::accept() {
  if (m_ffi) m_ffi->serverModel().sendLoginResponse(m_client);
}

void CmControlPanel::elevate() {
  if (!m_ffi || !m_app) return;
  // Both elevation buttons go until the core offers elevation again.
  m_ffi->serverModel().setShowElevation(false);
  startDetached(m_app->platformFFI().ffiBind().cmElevatePortable(int32_t(m_client->id)), lcCmPanel(), "cmElevatePortable");
}

void CmControlPanel::buildUnauthorized() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  FFI& ffi = *m_ffi;
  const bool showAccept = BrisenCartaoPedido::acceptShown(ffi.serverModel().approveMode);
  bool hideElevate = false;
  try {
    hideElevate = m_app->platformFFI().ffiBind().mainGetBuildinOption(QStringLiteral("hide-elevate-button-in-accept-window")) ==
                  QLatin1String("Y");
  } catch (const std::exception& e) {
    qCDebug(lcCmPanel) << "mainGetBuildinOption failed:" << e.what();
  }
  if (showAccept && !hideElevate && elevationOffered()) {
    column->addWidget(buildButton(QStringLiteral("acceptAndElevateButton"), theme_colors::green,
                                  QStringLiteral("Accept and Elevate"), QStringLiteral("assets/cm_elevate.svg"),
                                  [this] {
                                    accept();
                                    elevate();
                                    minimiseWindow();
                                  },
                                  QStringLiteral("accept_and_elevate_btn_tooltip")));
  }
  auto* card = new BrisenCartaoPedido(*m_app, m_client, showAccept, this);
  card->onAccept = [this] {
    afterClickCheck([this] {
      accept();
      minimiseWindow();
    });
  };
  card->onRefuse = [this] {
    afterClickCheck([this] {
      if (m_app)
        startDetached(m_app->platformFFI().ffiBind().cmCloseConnection(int32_t(m_client->id)), lcCmPanel(), "cmCloseConnection");
    });
  };
  column->addWidget(card);
}

void CmControlPanel::buildAuthorized() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  const int32_t id = int32_t(m_client->id);
  const auto core = [this]() -> TavrisolImpl& { return m_app->platformFFI().ffiBind(); };
  const auto row = [column](QWidget* left, QWidget* right) {
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(left, 1);
    line->addWidget(right, 1);
    column->addLayout(line);
  };
  if (m_client->inVoiceCall) {
    auto* audio = static_cast<cm_panel_detail::PanelButton*>(
        buildButton(QStringLiteral("audioInputButton"), theme_colors::blue, QStringLiteral("Audio input"),
                    QStringLiteral("assets/cm_call.svg"), nullptr));
    audio->onTapDown = [this](QPoint at) {
      afterClickCheck([this, at] {
        if (m_app && m_ffi)
          startDetached(showCmAudioInputChooser(*m_app, *m_ffi, at, this), lcCmPanel(), "the audio input chooser");
      });
    };
    row(audio, buildButton(QStringLiteral("stopVoiceCallButton"), theme_colors::red, QStringLiteral("Stop voice call"),
                           QStringLiteral("assets/cm_call_end.svg"),
                           [id, core] { startDetached(core().cmCloseVoiceCall(id), lcCmPanel(), "cmCloseVoiceCall"); }));
  }
  if (m_client->incomingVoiceCall) {
    row(buildButton(QStringLiteral("acceptCallButton"), theme_colors::blue, QStringLiteral("Accept"), QStringLiteral("assets/cm_call.svg"),
                    [id, core] {
                      startDetached(core().cmHandleIncomingVoiceCall(id, true), lcCmPanel(), "cmHandleIncomingVoiceCall");
                    }),
        buildButton(QStringLiteral("dismissCallButton"), theme_colors::red, QStringLiteral("Dismiss"),
                    QStringLiteral("assets/cm_call_dismiss.svg"), [id, core] {
          startDetached(core().cmHandleIncomingVoiceCall(id, false), lcCmPanel(), "cmHandleIncomingVoiceCall");
        }));
  }
  if (m_client->fromSwitch)
    column->addWidget(buildButton(QStringLiteral("switchSidesButton"), theme_colors::purple, QStringLiteral("Switch Sides"),
                                  QStringLiteral("assets/cm_switch_sides.svg"),
                                  [id, core] { startDetached(core().cmSwitchBack(id), lcCmPanel(), "cmSwitchBack"); }));
  if (elevationOffered())
    column->addWidget(buildButton(QStringLiteral("elevateButton"), theme_colors::blue, QStringLiteral("Elevate"),
                                  QStringLiteral("assets/cm_elevate.svg"), [this] {
      elevate();
      minimiseWindow();
    }));
  column->addWidget(buildButton(QStringLiteral("disconnectButton"), theme_colors::red, QStringLiteral("Disconnect"),
                                QStringLiteral("assets/cm_disconnect.svg"),
                                [id, core] {
                                  startDetached(core().cmCloseConnection(id), lcCmPanel(), "cmCloseConnection");
                                }));
}

void CmControlPanel::buildDisconnected() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  column->addWidget(buildButton(QStringLiteral("closeButton"), theme_colors::blue, QStringLiteral("Close"), QString(), [this] {
    startDetached(
        [](QPointer<AppContext> app, int32_t id) -> QCoro::Task<void> {
          if (!app) co_return;
          co_await app->platformFFI().ffiBind().cmRemoveDisconnectedConnection(id);
          if (!app) co_return;
          const auto left = co_await app->platformFFI().ffiBind().cmGetClientsLength();
          // The last client gone: the window goes too.
          if (app && left == 0) co_await app->windowManager().close();
        }(m_app, int32_t(m_client->id)),
        lcCmPanel(), "closing a disconnected client");
  }));
}

#include "moc_server_page_control_panel.cpp"

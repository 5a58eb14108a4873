// The Network tab: the own servers (through the server dialog), the proxy, WebSocket, the insecure
// TLS fall-back and UDP. An installed program opens it locked. The proxy dialog lives here too.

#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "common/widgets/common_elements.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/dialog_fields.h"
#include "common/widgets/dialog_manager.h"
#include "common/widgets/hover_tooltip.h"
#include "common/widgets/server_settings_dialog.h"
#include "context/app_context.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSettingNetwork, "brisen.settings.network")

namespace setting_page {

namespace {

constexpr int kNetworkIconSize = 20;
constexpr int kTooltipDelayMs = 1000;

// The tip shows where the pointer rests on the widget, after a second.
void networkTip(QWidget* widget, const QString& tip) {
  widget->setToolTip(tip);
  HoverTooltip::install(widget, kTooltipDelayMs);
}

// A small help mark after a title, with the title's tip.
QLabel* networkHelpMark(AppContext& app, const QString& tip) {
  auto* mark = new QLabel;
  mark->setObjectName(QStringLiteral("helpMark"));
  mark->setPixmap(tintedAssetPixmap(QStringLiteral("assets/help.svg"), MyTheme::of(app).colorScheme.primary, 14, mark->devicePixelRatioF()));
  networkTip(mark, tip);
  return mark;
}

// One row of the card: its icon, its title at 15 with a help mark when it has a tooltip, and a
// trailing control; a click on a row with an action runs it. Enabled only while unlocked.
class NetworkRow : public QWidget {
public:
  NetworkRow(AppContext& app, const QString& name, const QString& asset, const QString& title, const QString& tip,
             bool enabled, std::function<void()> onTap = {}, QWidget* trailing = nullptr)
      : m_onTap(std::move(onTap)) {
    setObjectName(name);
    setEnabled(enabled);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("rowIcon"));
    icon->setPixmap(tintedAssetPixmap(asset, MyTheme::of(app).colorScheme.primary, kNetworkIconSize, devicePixelRatioF()));
    icon->setFixedSize(kNetworkIconSize, kNetworkIconSize);
    row->addWidget(icon);
    auto* label = settingLabel(app, title, enabled);
    label->setObjectName(QStringLiteral("rowTitle"));
    label->setFont(sized(label->font(), 15));
    row->addWidget(label);
    if (!tip.isEmpty()) {
      // The tip shows over the title and the icon too, not only over its mark.
      networkTip(icon, tip);
      networkTip(label, tip);
      row->addWidget(networkHelpMark(app, tip));
    }
    row->addStretch(1);
    if (trailing) row->addWidget(trailing);
    if (m_onTap) setCursor(Qt::PointingHandCursor);
  }

  void tap() {
    if (isEnabled() && m_onTap) m_onTap();
  }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
    QWidget::mouseReleaseEvent(event);
  }

private:
  std::function<void()> m_onTap;
};

class NetworkTab : public LockedSettingTab {
public:
  explicit NetworkTab(AppContext& app) : LockedSettingTab(app, QStringLiteral("settingsPage:network")) { rebuild(); }

protected:
  QWidget* build() override;

private:
  QWidget* networkCard();
  QWidget* switchRow(const QString& name, const QString& asset, const QString& title, const QString& key, const QString& tip);
  QWidget* disableUdpRow();
  void fillPublicServerPart(QWidget* part);
};

QWidget* NetworkTab::build() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("networkContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 15);
  if (QWidget* bar = unlockCard(QStringLiteral("Unlock Network Settings"))) column->addWidget(bar);
  if (QWidget* card = networkCard()) {
    auto* guard = preventMouseKeyBuilder(m_locked, card);
    guard->setObjectName(QStringLiteral("networkGuard"));
    column->addWidget(guard);
  }
  column->addStretch(1);
  return content;
}

QWidget* NetworkTab::switchRow(const QString& name, const QString& asset, const QString& title, const QString& key,
                               const QString& tip) {
  AppContext& app = m_app;
  auto* box = new QCheckBox;
  box->setObjectName(QStringLiteral("switch:") + key);
  box->setChecked(mainGetBoolOptionSync(app, key));
  box->setEnabled(!m_locked && !isOptionFixed(app, key));
  QObject::connect(box, &QCheckBox::toggled, box, [self = QPointer<NetworkTab>(this), key](bool on) {
    if (!self) return;
    startDetached(
        [](QPointer<NetworkTab> self, AppContext* app, QString key, bool on) -> QCoro::Task<void> {
          co_await mainSetBoolOption(*app, key, on);
          if (self) self->rebuildSoon();
        }(self, &self->m_app, key, on),
        lcSettingNetwork(), "storing a network switch");
  });
  return new NetworkRow(app, name, asset, title, tip, !m_locked, {}, box);
}

QWidget* NetworkTab::disableUdpRow() {
  AppContext& app = m_app;
  const QString key = QStringLiteral("disable-udp");
  auto* box = new QCheckBox;
  box->setObjectName(QStringLiteral("switch:") + key);
  // Only the exact "Y" is on: the core reads this option so.
  box->setChecked(core(app).mainGetOptionSync(key) == QLatin1String("Y"));
  box->setEnabled(!m_locked && !isOptionFixed(app, key));
  QObject::connect(box, &QCheckBox::toggled, box, [self = QPointer<NetworkTab>(this), key](bool on) {
    if (!self) return;
    startDetached(
        [](QPointer<NetworkTab> self, AppContext* app, QString key, bool on) -> QCoro::Task<void> {
          co_await core(*app).mainSetOption(key, on ? QStringLiteral("Y") : QStringLiteral("N"));
          if (self) self->rebuildSoon();
        }(self, &self->m_app, key, on),
        lcSettingNetwork(), "storing disable-udp");
  });
  const QString tip = translate(app, QStringLiteral("disable-udp-tip")) + QStringLiteral("\n\n") +
                      translate(app, QStringLiteral("server-oss-not-support-tip"));
  return new NetworkRow(app, QStringLiteral("row:disable-udp"), QStringLiteral("assets/lan.svg"), QStringLiteral("Disable UDP"),
                        tip, !m_locked, {}, box);
}

void NetworkTab::fillPublicServerPart(QWidget* part) {
  startDetached(
      [](QPointer<NetworkTab> self, QPointer<QWidget> part) -> QCoro::Task<void> {
        const bool publicServer = co_await core(self->m_app).mainIsUsingPublicServer();
        if (!self || !part || publicServer) co_return;
        AppContext& app = self->m_app;
        auto* layout = part->layout();
        layout->addWidget(buildThemeDivider(app, Qt::Horizontal));
        layout->addWidget(self->switchRow(QStringLiteral("row:allow-insecure-tls-fallback"), QStringLiteral("assets/secure.svg"),
                                          QStringLiteral("Allow insecure TLS fallback"),
                                          QStringLiteral("allow-insecure-tls-fallback"),
                                          translate(app, QStringLiteral("allow-insecure-tls-fallback-tip"))));
        if (!core(app).isOutgoingOnly()) {
          layout->addWidget(buildThemeDivider(app, Qt::Horizontal));
          layout->addWidget(self->disableUdpRow());
        }
      }(this, part),
      lcSettingNetwork(), "asking whether the public server is used");
}

QWidget* NetworkTab::networkCard() {
  AppContext& app = m_app;
  TavrisolImpl& bridge = core(app);
  const bool hideServer = bridge.mainGetBuildinOption(QStringLiteral("hide-server-settings")) == QLatin1String("Y");
  const bool hideProxy = bridge.mainGetBuildinOption(QStringLiteral("hide-proxy-settings")) == QLatin1String("Y");
  const bool hideWebsocket = bridge.mainGetBuildinOption(QStringLiteral("hide-websocket-settings")) == QLatin1String("Y");
  if (hideServer && hideProxy && hideWebsocket) return nullptr;
  QList<QWidget*> rows;
  const auto addRow = [&](QWidget* row) {
    if (!rows.isEmpty()) rows << buildThemeDivider(app, Qt::Horizontal);
    rows << row;
  };
  const QPointer<NetworkTab> self(this);
  if (!hideServer)
    addRow(new NetworkRow(app, QStringLiteral("row:server"), QStringLiteral("assets/server.svg"), QStringLiteral("ID/Relay Server"),
                          QString(), !m_locked, [self] {
                            if (!self) return;
                            startDetached(showServerSettings(self->m_app, windowDialogManager(self->m_app),
                                                             [self] {
                                                               if (self) self->rebuildSoon();
                                                             }),
                                          lcSettingNetwork(), "showing the server settings");
                          }));
  if (!hideProxy)
    addRow(new NetworkRow(app, QStringLiteral("row:proxy"), QStringLiteral("assets/network.svg"),
                          QStringLiteral("Socks5/Http(s) Proxy"), QString(), !m_locked, [self] {
                            if (self) startDetached(changeSocks5Proxy(self->m_app), lcSettingNetwork(), "showing the proxy settings");
                          }));
  if (!hideWebsocket)
    addRow(switchRow(QStringLiteral("row:allow-websocket"), QStringLiteral("assets/transfer.svg"), QStringLiteral("Use WebSocket"),
                     QStringLiteral("allow-websocket"),
                     translate(app, QStringLiteral("websocket_tip")) + QStringLiteral("\n\n") +
                         translate(app, QStringLiteral("server-oss-not-support-tip"))));
  auto* publicServerPart = new QWidget;
  publicServerPart->setObjectName(QStringLiteral("publicServerPart"));
  auto* partLayout = new QVBoxLayout(publicServerPart);
  partLayout->setContentsMargins(0, 0, 0, 0);
  partLayout->setSpacing(4);
  rows << publicServerPart;
  fillPublicServerPart(publicServerPart);
  return Card(app, QStringLiteral("Network"), rows);
}

} // namespace

QWidget* makeNetworkTab(AppContext& app) { return new NetworkTab(app); }

// ---- the proxy dialog

namespace {

struct ProxyDialogState {
  bool inProgress = false;
  // Cancel during the server test: its answer must store nothing.
  bool cancelled = false;
  bool hidden = true;
  QString error;
};

QLabel* proxyLabel(AppContext& app, const QString& text) {
  auto* label = new QLabel(text);
  label->setMinimumWidth(140);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFont(sized(label->font(), 15));
  return label;
}

} // namespace

QCoro::Task<void> changeSocks5Proxy(AppContext& app) {
  const QPointer<AppContext> context(&app);
  QString proxy, username, password;
  const CoreStringList socks = co_await core(app).mainGetSocks();
  if (!context) co_return;
  if (socks.size() == 3) {
    proxy = socks.at(0);
    username = socks.at(1);
    password = socks.at(2);
  }
  const bool fixed = isOptionFixed(app, QStringLiteral("proxy-url"));
  int64_t maxLength = 0;
  try {
    maxLength = int64_t(core(app).mainMaxEncryptLen());
  } catch (const CoreCallError& e) {
    qCDebug(lcSettingNetwork).noquote() << "reading the password's length limit failed:" << e.message();
  }
  DialogBuilder<bool> builder = [&app, context, proxy, username, password, fixed, maxLength](
                                    DialogSetState setState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto state = std::make_shared<ProxyDialogState>();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("proxyDialogContent"));
    content->setMinimumWidth(500);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    auto* serverLabel = new QWidget;
    auto* serverLabelRow = new QHBoxLayout(serverLabel);
    serverLabelRow->setContentsMargins(0, 0, 0, 0);
    serverLabelRow->addStretch(1);
    serverLabelRow->addWidget(proxyLabel(app, translate(app, QStringLiteral("Server"))));
    serverLabelRow->addWidget(networkHelpMark(app, translate(app, QStringLiteral("default_proxy_tip"))));
    serverLabel->setMinimumWidth(140);
    auto* proxyEdit = new QLineEdit(proxy);
    proxyEdit->setObjectName(QStringLiteral("proxy"));
    auto* proxyError = plainLabel(); // the core's error texts
    proxyError->setObjectName(QStringLiteral("proxyError"));
    proxyError->setWordWrap(true);
    proxyError->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).colorScheme.error.name()));
    proxyError->hide();
    auto* proxyColumn = new QVBoxLayout;
    proxyColumn->setSpacing(2);
    proxyColumn->addWidget(proxyEdit);
    proxyColumn->addWidget(proxyError);
    grid->addWidget(serverLabel, 0, 0, Qt::AlignTop);
    grid->addLayout(proxyColumn, 0, 1);

    auto* userEdit = new QLineEdit(username);
    userEdit->setObjectName(QStringLiteral("username"));
    grid->addWidget(proxyLabel(app, translate(app, QStringLiteral("Username")) + QStringLiteral(":")), 1, 0);
    grid->addWidget(userEdit, 1, 1);

    auto* passwordEdit = new QLineEdit(password);
    passwordEdit->setObjectName(QStringLiteral("password"));
    if (maxLength > 0) passwordEdit->setMaxLength(int(std::min<int64_t>(maxLength, 32767)));
    // The stored password cannot be revealed: the eye comes on only once the field was edited.
    auto* passwordField = new PasswordWidget(app, passwordEdit,
                                             {.autoFocus = false, .hintText = QString(), .title = QString(), .revealOnlyAfterEdit = true});
    passwordField->setObjectName(QStringLiteral("passwordField"));
    grid->addWidget(proxyLabel(app, translate(app, QStringLiteral("Password")) + QStringLiteral(":")), 2, 0);
    grid->addWidget(passwordField, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("proxyProgress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    progress->hide();
    grid->addWidget(progress, 3, 0, 1, 2);

    for (QWidget* field : {static_cast<QWidget*>(proxyEdit), static_cast<QWidget*>(userEdit), static_cast<QWidget*>(passwordField)})
      field->setEnabled(!fixed);

    const QPointer<QLineEdit> proxyRef(proxyEdit), userRef(userEdit), passwordRef(passwordEdit);
    const QPointer<QLabel> errorRef(proxyError);
    const QPointer<QProgressBar> progressRef(progress);
    const auto show = [state, errorRef, progressRef] {
      if (errorRef) {
        errorRef->setText(state->error);
        errorRef->setVisible(!state->error.isEmpty());
        refitDialog(errorRef);
      }
      if (progressRef) progressRef->setVisible(state->inProgress);
    };
    auto submit = [context, state, proxyRef, userRef, passwordRef, setState, show, close] {
      // Enter while the test runs would start a second one that writes over the first.
      if (!context || state->inProgress || !proxyRef || !userRef || !passwordRef) return;
      state->error.clear();
      state->inProgress = true;
      setState(show);
      startDetached(
          [](QPointer<AppContext> app, std::shared_ptr<ProxyDialogState> state, QString proxy, QString user, QString password,
             DialogSetState setState, std::function<void()> show, DialogClose<bool> close) -> QCoro::Task<void> {
            try {
              if (!proxy.isEmpty()) {
                // The scheme is no part of the address the core tests; the store keeps it.
                const QString address = proxy.contains(QStringLiteral("://")) ? proxy.split(QStringLiteral("://")).at(1) : proxy;
                const QString answer = co_await core(*app).mainTestIfValidServer(address, false);
                if (!app || state->cancelled) co_return;
                const QString error = translate(*app, answer);
                if (!error.isEmpty()) {
                  state->error = error;
                  state->inProgress = false;
                  setState(show);
                  co_return;
                }
              }
              co_await core(*app).mainSetSocks(proxy, user, password);
            } catch (const CoreCallError& e) {
              qCDebug(lcSettingNetwork).noquote() << "storing the proxy failed:" << e.message();
              if (!app) co_return;
              state->error = e.message();
              state->inProgress = false;
              setState(show);
              co_return;
            }
            if (!app) co_return;
            state->inProgress = false;
            close(true);
          }(context, state, proxyRef->text().trimmed(), userRef->text().trimmed(), passwordRef->text().trimmed(), setState,
            show, close),
          lcSettingNetwork(), "storing the proxy");
    };
    auto cancel = [state, close] {
      state->cancelled = true;
      close(std::nullopt);
    };
    QList<QWidget*> actions;
    auto* cancelButton = dialogButton(app, QStringLiteral("Cancel"), cancel, {.isOutline = true});
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    actions << cancelButton;
    if (!fixed) {
      auto* ok = dialogButton(app, QStringLiteral("OK"), submit);
      ok->setObjectName(QStringLiteral("okButton"));
      actions << ok;
    }
    auto* title = new QLabel(translate(app, QStringLiteral("Socks5/Http(s) Proxy")));
    title->setFont(sized(title->font(), 21));
    auto* frame = new CustomAlertDialog(app, {.title = title,
                                              .content = content,
                                              .actions = actions,
                                              .onSubmit = fixed ? std::function<void()>() : std::function<void()>(submit),
                                              .onCancel = cancel});
    frame->setObjectName(QStringLiteral("proxyDialog"));
    QTimer::singleShot(0, proxyEdit, [proxyEdit] {
      proxyEdit->setFocus(Qt::OtherFocusReason);
      // The password field takes its height once shown: the frame follows.
      refitDialog(proxyEdit);
    });
    return frame;
  };
  startDetached(windowDialogManager(app).show<bool>(std::move(builder)), lcSettingNetwork(), "showing the proxy dialog");
}

} // namespace setting_page

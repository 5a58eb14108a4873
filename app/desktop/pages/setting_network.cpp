// The Network tab: the own servers (through the server dialog), the proxy, WebSocket, the insecure
// TLS fall-back and UDP. An installed program opens it locked. The proxy dialog lives here too.

#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_body.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_manager.h"
#include "widgets/hover_tooltip.h"
#include "widgets/option_write.h"
#include "widgets/server_settings_dialog.h"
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

// Builds the network settings page and runs the proxy dialog opened from it. The page is made anew
// as a whole: a switch writes its option in a detached task, then the page is built again from
// what is stored. The rows for TLS fall-back and UDP come later, once the core has answered
// whether the public server is in use. For the proxy, the stored values are read first, then the
// dialog tests a given server before storing it. Tasks look at their weak pointers again after
// waiting, since page, dialog or context may be gone by then.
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
  // An empty onTap makes a row that ignores clicks, as the switch rows do; a null trailing leaves
  // the right side empty. A trailing widget is taken over by the row's layout and so is deleted
  // with the row.
  NetworkRow(AppContext& app, const QString& name, const QString& asset, const QString& title, const QString& tip,
             bool enabled, std::function<void()> onTap = {}, QWidget* trailing = nullptr)
      : m_onTap(std::move(onTap)) {
    setObjectName(name);
    // Qt disables the children along with the row, so a trailing switch cannot be moved while the
    // row is off, whatever its own state.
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
    // The stretch takes the spare width, which keeps the title at the left and pushes the trailing
    // control to the right edge.
    row->addStretch(1);
    if (trailing) row->addWidget(trailing);
    if (m_onTap) setCursor(Qt::PointingHandCursor);
  }

  // Qt sends no mouse events to a disabled widget, but this method is public, so it tests the
  // state itself for direct calls.
  void tap() {
    if (isEnabled() && m_onTap) m_onTap();
  }

protected:
  // The click counts on release and only inside the row, so dragging off the row before letting go
  // calls it off. The base handler still runs on this row after the tap, so an action must not
  // delete the row on the spot; the two actions used here start detached dialogs.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
    QWidget::mouseReleaseEvent(event);
  }

private:
  std::function<void()> m_onTap;
};

// Keeps no copy of the settings: the rows read the options while they are built, and m_locked
// comes from the base class. A change of the lock therefore reaches the rows through a new build.
class NetworkTab : public LockedSettingTab {
public:
  NetworkTab(AppContext& app, FFI& ffi) : LockedSettingTab(app, QStringLiteral("settingsPage:network")), m_ffi(ffi) {
    // The first build has to wait for this constructor: during the base constructor a virtual call
    // would not reach this class's build(), and m_ffi would not be set yet.
    rebuild();
  }

protected:
  QWidget* build() override;

private:
  // Returns null when the server, proxy and WebSocket settings are all hidden, so the caller has
  // to test it.
  QWidget* networkCard();
  QWidget* switchRow(const QString& name, const QString& asset, const QString& title, const QString& key, const QString& tip);
  QWidget* disableUdpRow();
  void fillPublicServerPart(QWidget* part);

  // Held for the server dialog alone, which the tap on the server row hands it to.
  FFI& m_ffi;
};

QWidget* NetworkTab::build() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("networkContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 15);
  // A null bar means there is no unlock card to show. The bar goes straight into the column and
  // not under the guard below, so it stays usable while the network card is locked.
  if (QWidget* bar = unlockCard(QStringLiteral("Unlock Network Settings"))) column->addWidget(bar);
  if (QWidget* card = networkCard()) {
    auto* guard = preventMouseKeyBuilder(m_locked, card);
    guard->setObjectName(QStringLiteral("networkGuard"));
    column->addWidget(guard);
  }
  column->addStretch(1);
  return content;
}

// The row for an option that is read and written as a boolean. The key also names the check box,
// so "allow-websocket" gives "switch:allow-websocket".
QWidget* NetworkTab::switchRow(const QString& name, const QString& asset, const QString& title, const QString& key,
                               const QString& tip) {
  AppContext& app = m_app;
  auto* box = new QCheckBox;
  box->setObjectName(QStringLiteral("switch:") + key);
  // Set before toggled is connected: showing the stored value must not write it back.
  box->setChecked(mainGetBoolOptionSync(app, key));
  // The row is off while locked anyway. The extra test is for a fixed option on an unlocked page:
  // its switch is greyed, while its title and tip stay enabled.
  box->setEnabled(!m_locked && !isOptionFixed(app, key));
  QObject::connect(box, &QCheckBox::toggled, box, [self = QPointer<NetworkTab>(this), key](bool on) {
    if (!self) return;
    // The coroutine lambda captures nothing and takes its values as parameters. Parameters are
    // copied into the coroutine's frame, whereas captures would die with the temporary lambda at
    // the end of this statement, while the write may still be waiting.
    startDetached(
        [](QPointer<NetworkTab> self, AppContext* app, QString key, bool on) -> QCoro::Task<void> {
          // Built again either way: the switch shows what is stored.
          co_await writeOrShowStored(*app, mainSetBoolOption(*app, key, on));
          if (self) self->rebuildSoon();
        }(self, &self->m_app, key, on),
        lcSettingNetwork(), "storing a network switch");
  });
  return new NetworkRow(app, name, asset, title, tip, !m_locked, {}, box);
}

// Stands apart from switchRow() because this option goes through the plain string calls, with its
// own values for on and off.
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
          // Off is stored as an explicit "N" and not by removing the option. Any stored value
          // other than "Y", such as "y", shows as off, and switching on then replaces it with "Y".
          co_await writeOrShowStored(*app, core(*app).mainSetOption(key, on ? QStringLiteral("Y") : QStringLiteral("N")));
          if (self) self->rebuildSoon();
        }(self, &self->m_app, key, on),
        lcSettingNetwork(), "storing disable-udp");
  });
  const QString tip = translate(app, QStringLiteral("disable-udp-tip")) + QStringLiteral("\n\n") +
                      translate(app, QStringLiteral("server-oss-not-support-tip"));
  return new NetworkRow(app, QStringLiteral("row:disable-udp"), QStringLiteral("assets/lan.svg"), QStringLiteral("Disable UDP"),
                        tip, !m_locked, {}, box);
}

// Adds the rows that make sense only with an own server. The part stays empty until the core
// answers, and for good when the public server is used.
void NetworkTab::fillPublicServerPart(QWidget* part) {
  startDetached(
      [](QPointer<NetworkTab> self, QPointer<QWidget> part) -> QCoro::Task<void> {
        // The task runs at once up to this await, still inside the caller, so self needs no test
        // before it is used here.
        const bool publicServer = co_await core(self->m_app).mainIsUsingPublicServer();
        // Both pointers are needed: a rebuild during the wait keeps the tab but deletes this part,
        // and the new part asks its own question. Without the second test the rows would go into a
        // deleted layout.
        if (!self || !part || publicServer) co_return;
        AppContext& app = self->m_app;
        auto* layout = part->layout();
        layout->addWidget(buildThemeDivider(app, Qt::Horizontal));
        layout->addWidget(self->switchRow(QStringLiteral("row:allow-insecure-tls-fallback"), QStringLiteral("assets/secure.svg"),
                                          QStringLiteral("Allow insecure TLS fallback"),
                                          QStringLiteral("allow-insecure-tls-fallback"),
                                          translate(app, QStringLiteral("allow-insecure-tls-fallback-tip"))));
        // A program that only makes outgoing connections gets the TLS row without the UDP row.
        if (!core(app).isOutgoingOnly()) {
          layout->addWidget(buildThemeDivider(app, Qt::Horizontal));
          layout->addWidget(self->disableUdpRow());
        }
      }(this, part),
      lcSettingNetwork(), "asking whether the public server is used");
}

// Collects the rows that are not hidden. Hiding takes the exact value "Y". With all three hidden
// there is no card at all, so the TLS and UDP rows go too, although no option names them.
QWidget* NetworkTab::networkCard() {
  AppContext& app = m_app;
  TavrisolImpl& bridge = core(app);
  const bool hideServer = bridge.mainGetBuildinOption(QStringLiteral("hide-server-settings")) == QLatin1String("Y");
  const bool hideProxy = bridge.mainGetBuildinOption(QStringLiteral("hide-proxy-settings")) == QLatin1String("Y");
  const bool hideWebsocket = bridge.mainGetBuildinOption(QStringLiteral("hide-websocket-settings")) == QLatin1String("Y");
  if (hideServer && hideProxy && hideWebsocket) return nullptr;
  QList<QWidget*> rows;
  // The divider goes in before a row and not after it, so hidden rows leave no stray line. With
  // only the server hidden the list is proxy, divider, WebSocket, and then the part for own
  // servers: four entries.
  const auto addRow = [&](QWidget* row) {
    if (!rows.isEmpty()) rows << buildThemeDivider(app, Qt::Horizontal);
    rows << row;
  };
  const QPointer<NetworkTab> self(this);
  // The callback given to the dialog builds the tab again, which also repeats the question about
  // the public server, so the TLS and UDP rows follow the newly chosen servers.
  if (!hideServer)
    addRow(new NetworkRow(app, QStringLiteral("row:server"), QStringLiteral("assets/server.svg"), QStringLiteral("ID/Relay Server"),
                          QString(), !m_locked, [self] {
                            if (!self) return;
                            startDetached(showServerSettings(self->m_app, self->m_ffi, windowDialogManager(self->m_app),
                                                             [self] {
                                                               if (self) self->rebuildSoon();
                                                             }),
                                          lcSettingNetwork(), "showing the server settings");
                          }));
  // No rebuild follows this dialog, as the tab shows nothing of the proxy's values.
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
  // Appended without addRow(): the part brings its own dividers along with its rows. A divider
  // added here would hang at the end of the card whenever the part stays empty.
  rows << publicServerPart;
  fillPublicServerPart(publicServerPart);
  return Card(app, QStringLiteral("Network"), rows);
}

} // namespace

// The tab has no parent yet; the caller has to put it into a layout or parent, which then owns it.
QWidget* makeNetworkTab(AppContext& app, FFI& ffi) { return new NetworkTab(app, ffi); }

// ---- the proxy dialog

namespace {

QLabel* proxyLabel(AppContext& app, const QString& text) {
  auto* label = new QLabel(text);
  label->setMinimumWidth(140);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setFont(sized(label->font(), 15));
  return label;
}

// What the dialog opens with: the stored proxy, whether a policy fixes it, the core's password limit.
struct ProxyValues {
  QString proxy;
  QString username;
  QString password;
  // When set, the fields are disabled and the dialog has no OK button and no submit action,
  // leaving Cancel alone.
  bool fixed = false;
  // Zero means the limit is unknown, and the field then keeps its own default.
  int64_t maxLength = 0;
};

// The proxy dialog: the server with its error line, the user and password, a progress bar while a
// submission tests the server and stores the three.
class ProxyDialog : public DialogBody<bool>, public std::enable_shared_from_this<ProxyDialog> {
public:
  // Must be owned by a shared_ptr, since submit() calls shared_from_this(); changeSocks5Proxy()
  // creates it with make_shared.
  ProxyDialog(AppContext& app, ProxyValues values) : m_app(app), m_context(&app), m_values(std::move(values)) {}

  QWidget* build(QWidget*) override {
    // Comes first because it creates the line edits that the focus timer below takes as its
    // target.
    auto* content = buildContent();
    QList<QWidget*> actions;
    auto* cancelButton = dialogButton(m_app, QStringLiteral("Cancel"), [this] { cancel(); }, {.isOutline = true});
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    actions << cancelButton;
    if (!m_values.fixed) {
      auto* ok = dialogButton(m_app, QStringLiteral("OK"), [this] { submit(); });
      ok->setObjectName(QStringLiteral("okButton"));
      actions << ok;
    }
    auto* title = new QLabel(translate(m_app, QStringLiteral("Socks5/Http(s) Proxy")));
    title->setFont(sized(title->font(), 21));
    auto* frame = new CustomAlertDialog(m_app, {.title = title,
                                                .content = content,
                                                .actions = actions,
                                                .onSubmit = m_values.fixed ? std::function<void()>() : std::function<void()>([this] { submit(); }),
                                                .onCancel = [this] { cancel(); }});
    frame->setObjectName(QStringLiteral("proxyDialog"));
    // Runs from the event loop, after the frame has been returned to the dialog code. With the
    // line edit as context object, Qt drops the call if the field is deleted before that.
    QTimer::singleShot(0, m_proxyEdit.data(), [proxyEdit = m_proxyEdit] {
      proxyEdit->setFocus(Qt::OtherFocusReason);
      // The password field takes its height once shown: the frame follows.
      refitDialog(proxyEdit);
    });
    return frame;
  }

private:
  // Lays out a grid of two columns: server in row 0, user in row 1, password in row 2, and the
  // progress bar across both columns in row 3.
  QWidget* buildContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("proxyDialogContent"));
    content->setMinimumWidth(500);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    addServerRow(grid);

    m_userEdit = new QLineEdit(m_values.username);
    m_userEdit->setObjectName(QStringLiteral("username"));
    grid->addWidget(proxyLabel(m_app, translate(m_app, QStringLiteral("Username")) + QStringLiteral(":")), 1, 0);
    grid->addWidget(m_userEdit, 1, 1);

    m_passwordEdit = new QLineEdit(m_values.password);
    m_passwordEdit->setObjectName(QStringLiteral("password"));
    // 32767 is the default limit of a QLineEdit and also keeps the cast to int in range: a limit
    // of 128 is used as it is, one of 100000 becomes 32767. Text already in the field is cut to
    // the new limit.
    if (m_values.maxLength > 0) m_passwordEdit->setMaxLength(int(std::min<int64_t>(m_values.maxLength, 32767)));
    // The stored password cannot be revealed: the eye comes on only once the field was edited.
    auto* passwordField = new PasswordWidget(m_app, m_passwordEdit,
                                             {.autoFocus = false, .hintText = QString(), .title = QString(), .revealOnlyAfterEdit = true});
    passwordField->setObjectName(QStringLiteral("passwordField"));
    grid->addWidget(proxyLabel(m_app, translate(m_app, QStringLiteral("Password")) + QStringLiteral(":")), 2, 0);
    grid->addWidget(passwordField, 2, 1);
    grid->setColumnStretch(1, 1);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("proxyProgress"));
    // An empty range turns the bar into a busy indicator, as the server test reports no progress
    // to show.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    m_progress->hide();
    grid->addWidget(m_progress, 3, 0, 1, 2);

    // The password is disabled through its wrapping widget, so the eye button goes with the line
    // edit.
    for (QWidget* field : {static_cast<QWidget*>(m_proxyEdit), static_cast<QWidget*>(m_userEdit), static_cast<QWidget*>(passwordField)})
      field->setEnabled(!m_values.fixed);
    return content;
  }

  void addServerRow(QGridLayout* grid) {
    auto* serverLabel = new QWidget;
    auto* serverLabelRow = new QHBoxLayout(serverLabel);
    serverLabelRow->setContentsMargins(0, 0, 0, 0);
    serverLabelRow->addStretch(1);
    serverLabelRow->addWidget(proxyLabel(m_app, translate(m_app, QStringLiteral("Server"))));
    serverLabelRow->addWidget(networkHelpMark(m_app, translate(m_app, QStringLiteral("default_proxy_tip"))));
    serverLabel->setMinimumWidth(140);
    m_proxyEdit = new QLineEdit(m_values.proxy);
    m_proxyEdit->setObjectName(QStringLiteral("proxy"));
    m_error = plainLabel(); // the core's error texts
    m_error->setObjectName(QStringLiteral("proxyError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(m_app).colorScheme.error.name()));
    m_error->hide();
    auto* proxyColumn = new QVBoxLayout;
    proxyColumn->setSpacing(2);
    proxyColumn->addWidget(m_proxyEdit);
    proxyColumn->addWidget(m_error);
    // Aligned to the top because the cell beside it grows when the error line appears under the
    // field; centred, the label would slide away from the field.
    grid->addWidget(serverLabel, 0, 0, Qt::AlignTop);
    grid->addLayout(proxyColumn, 0, 1);
  }

  // Brings the widgets in line with m_errorText and m_inProgress. The frame is refitted each time,
  // because the error line changes the height both when it appears and when it goes.
  void showState() {
    if (m_error) {
      m_error->setText(m_errorText);
      m_error->setVisible(!m_errorText.isEmpty());
      refitDialog(m_error);
    }
    if (m_progress) m_progress->setVisible(m_inProgress);
  }

  void showError(const QString& error) {
    m_errorText = error;
    // Ends the submission as well as the progress bar: submit() turns back while this is set, so
    // leaving it would block another try.
    m_inProgress = false;
    setState([this] { showState(); });
  }

  void submit() {
    // Enter while the test runs would start a second one that writes over the first.
    if (!m_context || m_inProgress || !m_proxyEdit || !m_userEdit || !m_passwordEdit) return;
    m_errorText.clear();
    m_inProgress = true;
    setState([this] { showState(); });
    // The texts are taken now, so edits made during the test do not reach the store. All three are
    // trimmed, which means a password cannot begin or end with a space. The shared pointer keeps
    // this object alive until the task is done, even if the dialog closes first.
    startDetached(store(shared_from_this(), m_proxyEdit->text().trimmed(), m_userEdit->text().trimmed(),
                        m_passwordEdit->text().trimmed()),
                  lcSettingNetwork(), "storing the proxy");
  }

  // Tests the server (when one is given), then stores the three; an error stays on the dialog.
  static QCoro::Task<void> store(std::shared_ptr<ProxyDialog> self, QString proxy, QString user, QString password) {
    try {
      // An empty server has nothing to test and goes straight to the store.
      if (!proxy.isEmpty()) {
        // The scheme is no part of the address the core tests; the store keeps it.
        const QString address = proxy.contains(QStringLiteral("://")) ? proxy.split(QStringLiteral("://")).at(1) : proxy;
        const QString answer = co_await core(self->m_app).mainTestIfValidServer(address, false);
        // The context comes first: m_app is a plain reference and must not be touched once the
        // context is gone.
        if (!self->m_context || self->m_cancelled) co_return;
        // The answer is the core's error text; an empty one lets the store go ahead.
        const QString error = translate(self->m_app, answer);
        if (!error.isEmpty()) {
          self->showError(error);
          co_return;
        }
      }
      co_await core(self->m_app).mainSetSocks(proxy, user, password);
    } catch (const CoreCallError& e) {
      qCDebug(lcSettingNetwork).noquote() << "storing the proxy failed:" << e.message();
      if (!self->m_context) co_return;
      self->showError(writeFailedText(self->m_app, e.message()));
      co_return;
    }
    if (!self->m_context) co_return;
    self->m_inProgress = false;
    self->close(true);
  }

  void cancel() {
    // Set before closing, so a server test still waiting finds it when it resumes. Closing with
    // nullopt gives no result, unlike the true that follows a successful store.
    m_cancelled = true;
    close(std::nullopt);
  }

  AppContext& m_app;
  // Tells a resumed task whether m_app still refers to a live object, which the reference itself
  // cannot show.
  const QPointer<AppContext> m_context;
  const ProxyValues m_values;
  bool m_inProgress = false;
  // Cancel during the server test: its answer must store nothing.
  bool m_cancelled = false;
  QString m_errorText;
  // The widgets belong to the dialog's widget tree, while a running task can keep this object
  // longer; the weak pointers turn null when the tree goes.
  QPointer<QLineEdit> m_proxyEdit, m_userEdit, m_passwordEdit;
  QPointer<QLabel> m_error;
  QPointer<QProgressBar> m_progress;
};

} // namespace

// Gathers the values before anything is shown, so the dialog opens filled in. The dialog is
// started detached, so this task ends when it has been started and not when the user closes it.
QCoro::Task<void> changeSocks5Proxy(AppContext& app) {
  const QPointer<AppContext> context(&app);
  ProxyValues values;
  const CoreStringList socks = co_await core(app).mainGetSocks();
  if (!context) co_return;
  // Expects exactly server, user and password in this order. With another count the dialog opens
  // with empty fields.
  if (socks.size() == 3) {
    values.proxy = socks.at(0);
    values.username = socks.at(1);
    values.password = socks.at(2);
  }
  values.fixed = isOptionFixed(app, QStringLiteral("proxy-url"));
  // A failed read is only logged: maxLength stays 0 and the dialog opens all the same.
  try {
    values.maxLength = int64_t(core(app).mainMaxEncryptLen());
  } catch (const CoreCallError& e) {
    qCDebug(lcSettingNetwork).noquote() << "reading the password's length limit failed:" << e.message();
  }
  startDetached(windowDialogManager(app).show<bool>(dialogBuilder(std::make_shared<ProxyDialog>(app, std::move(values)))),
                lcSettingNetwork(), "showing the proxy dialog");
}

} // namespace setting_page

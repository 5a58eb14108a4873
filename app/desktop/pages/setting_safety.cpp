// The Security tab: access mode and permissions, how sessions are accepted and with which password,
// two-factor login, the own ID and the security switches. An installed program opens it locked.

#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/dialog_security.h"
#include "widgets/dialog_trusted_devices.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_two_factor.h"
#include "widgets/hover_tooltip.h"
#include "widgets/layout_direction.h"
#include "widgets/set_password_dialog.h"
#include "widgets/setting_widgets.h"
#include "widgets/option_write.h"
#include "consts_option_keys.h"
#include "context/app_context.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "foundation/coroutine_with.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/server_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

// Fills one settings tab with cards, each reading the stores while it is made. A control's change
// goes to a setter or a detached coroutine that writes it, and the tab then shows what the store
// holds, not what was clicked. For that the permissions, two-factor and security cards have the
// whole tab built again, while the password card and the ID button listen to the server model and
// change in place. The lock state is read at each build and handed to the rows, and a guard around
// the cards applies it once more. Detached work that needs the tab again holds it by QPointer, as
// a rebuild or a closed page may come first.
Q_LOGGING_CATEGORY(lcSettingSafety, "brisen.settings.security")

namespace setting_page {

namespace {

// These three texts are what the server model takes and returns as the verification method, so
// they are stored values and not labels.
constexpr const char* kTemporary = "use-temporary-password";
constexpr const char* kPermanent = "use-permanent-password";
constexpr const char* kBoth = "use-both-passwords";
// The bot's and the trusted devices' tips come sooner than the style's.
constexpr int kCredentialTipWaitMs = 300;

struct PermissionRow {
  const char* label;
  const char* key;
};
// The card lists the rows in this order. A further permission needs only an entry here, unless it
// depends on what the machine supports, as privacy mode does.
constexpr PermissionRow kPermissionRows[] = {
    {"Enable keyboard/mouse", opt::enableKeyboard},
    {"Enable remote printer", opt::enableRemotePrinter},
    {"Enable clipboard", opt::enableClipboard},
    {"Enable file transfer", opt::enableFileTransfer},
    {"Enable audio", opt::enableAudio},
    {"Enable camera", opt::enableCamera},
    {"Enable terminal", opt::enableTerminal},
    {"Enable TCP tunneling", opt::enableTunnel},
    {"Enable remote restart", opt::enableRemoteRestart},
    {"Enable recording session", opt::enableRecordSession},
    {"Enable blocking user input", opt::enableBlockInput},
    {"Enable privacy mode", opt::enablePrivacyMode},
    {"Enable remote configuration modification", opt::allowRemoteConfigModification},
};

// The Password card. The server model changes often (every poll that finds news): the card is built
// once per build of the tab and shows each change in place, so an open drop-down stays open and a
// press on a row still gets its release.
class PasswordCard : public QWidget {
public:
  // `choose` picks a verification method; null while the tab is locked.
  PasswordCard(AppContext& app, ServerModel& server, bool unlocked, std::function<void(QString)> choose);

private:
  void showStored();

  AppContext& m_app;
  ServerModel& m_server;
  // Fixed for the card's life: unlocking builds the tab again, and that makes a new card.
  bool m_unlocked;
  ComboBox* m_approve = nullptr;
  QWidget* m_methods = nullptr; // the rows under the drop-down, none for approval by click
  RadioChoices m_method;
  RadioChoices m_length;
  // Kept as a member because showStored() takes the handler away from the radios and must be able
  // to give it back.
  std::function<void(QString)> m_chooseLength;
  QLabel* m_lengthLabel = nullptr;
  OptionCheckBox* m_numeric = nullptr;
  // Stays null where the build forbids changing the permanent password, so it is tested before
  // each use.
  QPushButton* m_setPermanent = nullptr;
};

// Makes every row whatever the current method is, and leaves visibility and greying to
// showStored(). A later change of mode or method then needs no new widgets.
PasswordCard::PasswordCard(AppContext& app, ServerModel& server, bool unlocked, std::function<void(QString)> choose)
    : m_app(app), m_server(server), m_unlocked(unlocked) {
  setObjectName(QStringLiteral("passwordCard"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The key for "both" comes from the build flags, not from a literal. It is also the fallback: a
  // stored mode that is none of the three keys is shown as "Accept sessions via both", here and in
  // showStored().
  const QString bothKey = app.buildFlags().defaultOptionApproveMode();
  const QStringList approveKeys{QStringLiteral("password"), QStringLiteral("click"), bothKey};
  m_approve = new ComboBox(
      app, approveKeys,
      {translate(app, QStringLiteral("Accept sessions via password")), translate(app, QStringLiteral("Accept sessions via click")),
       translate(app, QStringLiteral("Accept sessions via both"))},
      approveKeys.contains(server.approveMode) ? server.approveMode : bothKey,
      [this, &server](const QString& key) {
        // showStored is passed along so that the drop-down can be returned to the mode the model
        // holds.
        startDetached(writeOrShowStored(m_app, server.setApproveMode(key), this, [this] { showStored(); }),
                      lcSettingSafety(), "storing the approve mode");
      },
      unlocked && !isOptionFixed(app, optKey(opt::approveMode)));
  m_approve->setObjectName(QStringLiteral("approveModeCombo"));

  m_methods = new QWidget;
  m_methods->setObjectName(QStringLiteral("verificationRows"));
  auto* rows = new QVBoxLayout(m_methods);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  const QString method = server.verificationMethod();
  rows->addWidget(m_method.add(app, QString::fromLatin1(kTemporary), method, QStringLiteral("Use one-time password"), choose));
  auto* lengths = new QWidget;
  auto* lengthRow = new QHBoxLayout(lengths);
  lengthRow->setContentsMargins(0, 0, 0, 0);
  m_chooseLength = [&app, &server](QString length) {
    // The inner lambda captures nothing and gets all it needs as parameters. A coroutine copies
    // its parameters into its own frame, while captures would stay in the temporary closure, which
    // is gone by the time the write completes and the body resumes.
    startDetached(
        [](AppContext* app, ServerModel* server, QString length) -> QCoro::Task<void> {
          // The radios show the model, which a refused write leaves as it was.
          if (co_await writeOrShowStored(*app, server->setTemporaryPasswordLength(length))) co_await server->updatePasswordModel();
        }(&app, &server, length),
        lcSettingSafety(), "storing the password length");
  };
  // Each text is both the stored length and the label, so "10" is written and shown as it stands.
  for (const char* length : {"6", "8", "10"})
    lengthRow->addWidget(m_length.add(app, QString::fromLatin1(length), server.temporaryPasswordLength(),
                                      QString::fromLatin1(length), m_chooseLength));
  auto* lengthLabel = SubLabeledWidget(app, QStringLiteral("One-time password length"), lengths);
  lengthLabel->setObjectName(QStringLiteral("passwordLength"));
  // Found by object name among the direct children only, so a label of that name deeper in the row
  // is not taken by mistake. Without a match the pointer is null and showStored() skips the
  // greying.
  m_lengthLabel = lengthLabel->findChild<QLabel*>(QStringLiteral("subLabel"), Qt::FindDirectChildrenOnly);
  rows->addWidget(lengthLabel);
  OptionCheckBoxArgs numeric;
  numeric.optGetter = [&server] { return server.allowNumericOneTimePassword; };
  // The box's new value is ignored: the model's switch takes no value and works from its own flag,
  // the one the getter reads. std::ref passes the model itself on, not a copy.
  numeric.optSetter = coroutineWith([](ServerModel& server, QString, bool) -> QCoro::Task<void> { co_await server.switchAllowNumericOneTimePassword(); }, std::ref(server));
  auto* numericRow = new QWidget;
  auto* numericLayout = new QHBoxLayout(numericRow);
  // The indent of 20 belongs to the leading side, so it is on the left in a left-to-right layout
  // and moves over in a right-to-left one.
  mirrorMarginsWithLayoutDirection(numericLayout, numericRow, QMargins(20, 0, 0, 0));
  m_numeric = new OptionCheckBox(app, QStringLiteral("Numeric one-time password"), optKey(opt::allowNumericOneTimePassword), numeric);
  numericLayout->addWidget(m_numeric);
  rows->addWidget(numericRow);
  rows->addWidget(m_method.add(app, QString::fromLatin1(kPermanent), method, QStringLiteral("Use permanent password"), choose));
  if (!isChangePermanentPasswordDisabled(app)) {
    QWidget* sub = SubButton(app, false);
    m_setPermanent = sub->findChild<QPushButton*>(QStringLiteral("setPermanentPassword"));
    rows->addWidget(sub);
  }
  rows->addWidget(m_method.add(app, QString::fromLatin1(kBoth), method, QStringLiteral("Use both passwords"), choose));
  layout->addWidget(Card(app, QStringLiteral("Password"), {m_approve, m_methods}));
  // With the card as context object the connection ends when the card is destroyed. The model
  // outlives the cards of earlier builds and would otherwise call into them.
  connect(&server, &ServerModel::changed, this, [this] { showStored(); });
  // The signal reports later changes only, so the first state has to be applied by hand.
  showStored();
}

// Brings the widgets in line with the model without making or removing one. It runs at the end of
// the constructor, on each change of the model, and as the callback of an approve mode write, so
// it must give the same result however often it is called.
void PasswordCard::showStored() {
  ServerModel& server = m_server;
  const QString bothKey = m_app.buildFlags().defaultOptionApproveMode();
  const bool known = server.approveMode == QLatin1String("password") || server.approveMode == QLatin1String("click") ||
                     server.approveMode == bothKey;
  m_approve->showKey(known ? server.approveMode : bothKey);
  m_methods->setVisible(server.approveMode != QLatin1String("click"));
  const QString method = server.verificationMethod();
  // Each flag is true unless the method is exactly the other one. "use-temporary-password" gives
  // oneTime true and permanent false, "use-permanent-password" the reverse, and
  // "use-both-passwords" makes both true, as would a value not known here.
  const bool oneTime = method != QLatin1String(kPermanent);
  const bool permanent = method != QLatin1String(kTemporary);
  m_method.show(method);
  m_length.show(server.temporaryPasswordLength());
  // The lengths and the numeric box only while the one-time password is in use.
  const bool lengthsOpen = oneTime && m_unlocked;
  // An empty handler is how the length radios are switched off; the selected length stays visible.
  m_length.setOnChanged(lengthsOpen ? m_chooseLength : std::function<void(QString)>());
  if (m_lengthLabel) greySettingLabel(m_app, m_lengthLabel, lengthsOpen);
  m_numeric->setRowEnabled(lengthsOpen);
  m_numeric->showStored();
  if (m_setPermanent) m_setPermanent->setEnabled(permanent && m_unlocked);
}

class SafetyTab : public LockedSettingTab {
public:
  SafetyTab(AppContext& app, ServerModel& server)
      : LockedSettingTab(app, QStringLiteral("settingsPage:safety")), m_server(server) {
    // build() is virtual, and a base constructor would not reach this class's version of it. The
    // first build therefore happens here, when the base part and m_server are already set.
    rebuild();
  }

protected:
  QWidget* build() override;

private:
  QWidget* permissionsCard();
  QWidget* passwordCard();
  QWidget* twoFactorCard();
  QWidget* idCard();
  QWidget* securityCard();
  QCoro::Task<void> chooseMethod(QString method);

  ServerModel& m_server;
};

QWidget* SafetyTab::build() {
  AppContext& app = m_app;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("safetyContent"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 15);
  // The unlock card goes into the outer column and not among the guarded cards, as it must still
  // take clicks while they are blocked. Once the tab is unlocked there is none to add.
  if (QWidget* bar = unlockCard(QStringLiteral("Unlock Security Settings"))) column->addWidget(bar);
  auto* cards = new QWidget;
  auto* cardColumn = new QVBoxLayout(cards);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->addWidget(permissionsCard());
  cardColumn->addWidget(passwordCard());
  cardColumn->addWidget(twoFactorCard());
  // Where the build forbids changing the ID, the card is left out altogether instead of being
  // shown disabled.
  if (!isChangeIdDisabled(app)) cardColumn->addWidget(idCard());
  cardColumn->addWidget(securityCard());
  // While locked, no card takes the pointer or the keyboard.
  auto* guard = preventMouseKeyBuilder(m_locked, cards);
  guard->setObjectName(QStringLiteral("safetyGuard"));
  column->addWidget(guard);
  column->addStretch(1);
  return content;
}

QWidget* SafetyTab::permissionsCard() {
  AppContext& app = m_app;
  const bool unlocked = !m_locked;
  const QString accessMode = core(app).mainGetOptionSync(optKey(opt::accessMode));
  const bool full = accessMode == QLatin1String("full");
  const bool view = accessMode == QLatin1String("view");
  const QString customKey = app.buildFlags().defaultOptionAccessMode();
  // Anything that is neither "full" nor "view" counts as custom, so an unset or unfamiliar mode
  // leaves the single permissions in charge.
  const QString initial = full ? QStringLiteral("full") : view ? QStringLiteral("view") : customKey;
  auto* combo = new ComboBox(
      app, {customKey, QStringLiteral("full"), QStringLiteral("view")},
      {translate(app, QStringLiteral("Custom")), translate(app, QStringLiteral("Full Access")),
       translate(app, QStringLiteral("Screen Share"))},
      initial,
      [self = QPointer<SafetyTab>(this)](const QString& key) {
        if (!self) return;
        startDetached(
            [](QPointer<SafetyTab> self, AppContext* app, QString key) -> QCoro::Task<void> {
              // Built again either way: the drop-down and the permissions show what is stored.
              co_await writeOrShowStored(*app, core(*app).mainSetOption(optKey(opt::accessMode), key));
              // The tab may have been destroyed during the write, so the pointer is tested again
              // after the wait.
              if (self) self->rebuild();
            }(self, &self->m_app, key),
            lcSettingSafety(), "storing the access mode");
      },
      unlocked && !isOptionFixed(app, optKey(opt::accessMode)));
  combo->setObjectName(QStringLiteral("accessModeCombo"));
  QList<QWidget*> rows{combo};
  // The core answers with a list as text, and "[]" is the empty one: with no implementation on
  // this machine the privacy mode row is left out.
  const bool privacyMode = core(app).mainSupportedPrivacyModeImpls() != QLatin1String("[]");
  for (const PermissionRow& row : kPermissionRows) {
    // string_view makes this a comparison of the characters; two plain char pointers would be
    // compared by address.
    if (std::string_view(row.key) == opt::enablePrivacyMode && !privacyMode) continue;
    OptionCheckBoxArgs args;
    args.enabled = unlocked;
    // The presets decide every permission; only custom shows and edits each option.
    if (full) args.fakeValue = true;
    // In "view" mode each row gets false, in "full" mode true, whatever its option holds. In
    // custom mode fakeValue stays unset, which differs from false: the box then works on its own
    // option.
    if (view) args.fakeValue = false;
    rows << new OptionCheckBox(app, QString::fromLatin1(row.label), optKey(row.key), args);
  }
  return Card(app, QStringLiteral("Permissions"), rows);
}

// Stores the method, but for the permanent one first asks the core whether such a password exists
// and, if not, opens the dialog to set it. "Both" is stored without that question. Where the build
// forbids changing the password there is no dialog to offer, so the permanent method is stored
// directly too.
QCoro::Task<void> SafetyTab::chooseMethod(QString method) {
  // What is needed after a wait is copied to locals first, because the tab, and m_app and m_server
  // with it, may be gone when the coroutine resumes.
  const QPointer<AppContext> app(&m_app);
  ServerModel* server = &m_server; // the window's: it lasts while `app` does
  if (method == QLatin1String(kPermanent) && !isChangePermanentPasswordDisabled(*app)) {
    const QString set = co_await core(*app).mainGetCommon(QStringLiteral("permanent-password-set"));
    if (!app) co_return;
    // The answer is text, and anything but "true" counts as no password.
    if (set != QLatin1String("true")) {
      // The method changes only once a permanent password exists.
      co_await setPasswordDialog(*app, [app, server, method] {
        if (!app) return;
        startDetached(
            [](QPointer<AppContext> app, ServerModel* server, QString method) -> QCoro::Task<void> {
              const bool stored = co_await writeOrShowStored(*app, server->setVerificationMethod(method));
              if (app && stored) co_await server->updatePasswordModel();
            }(app, server, method),
            lcSettingSafety(), "storing the verification method");
      });
      // From here the write belongs to the dialog's callback. Falling through would store the
      // method even if the user closed the dialog without setting a password.
      co_return;
    }
  }
  const bool stored = co_await writeOrShowStored(*app, server->setVerificationMethod(method));
  // The order of the test matters: the server may be touched only while `app` still exists, and
  // the password state is read again only after a write that was stored.
  if (app && stored) co_await server->updatePasswordModel();
}

QWidget* SafetyTab::passwordCard() {
  std::function<void(QString)> choose;
  // While locked, the handler stays empty, and the card hands that on to its method radios.
  if (!m_locked) choose = [self = QPointer<SafetyTab>(this)](QString chosen) {
    if (self) startDetached(self->chooseMethod(chosen), lcSettingSafety(), "choosing the verification method");
  };
  return new PasswordCard(m_app, m_server, !m_locked, std::move(choose));
}

// The bot and trusted device rows are made only while a valid 2FA set-up exists, so turning 2FA on
// or off has to rebuild the tab for them to come or go.
QWidget* SafetyTab::twoFactorCard() {
  AppContext& app = m_app;
  const bool unlocked = !m_locked;
  const QPointer<SafetyTab> self(this);
  const auto refresh = [self] {
    if (self) self->rebuildSoon();
  };
  // Turning a credential off asks first; turning it on opens its set-up at once.
  const auto confirmedSwitch = [self, refresh](const char* confirmTip, QCoro::Task<void> (*change)(AppContext&, std::function<void()>)) {
    // The state is passed as arguments, not captured, so it lives in the coroutine's frame and is
    // still there after the wait for `change`.
    return coroutineWith([](auto self, auto refresh, auto confirmTip, auto change, QString, bool on) -> QCoro::Task<void> {
      if (!self) co_return;
      AppContext& app = self->m_app;
      if (on) {
        co_await change(app, refresh);
        co_return;
      }
      // The setter does not wait for the answer. `change` starts only from the dialog's callback,
      // so a declined question leaves the credential alone. The callback needs the app but not the
      // tab, as `refresh` tests the tab itself.
      CommonConfirmDialog(app, windowDialogManager(app), translate(app, QString::fromLatin1(confirmTip)),
                          [context = QPointer<AppContext>(&app), change, refresh] {
                            if (context) startDetached(change(*context, refresh), lcSettingSafety(), "switching a credential");
                          });
    }, self, refresh, confirmTip, change);
  };
  const bool has2fa = core(app).mainHasValid2FaSync();
  OptionCheckBoxArgs twoFactor;
  twoFactor.enabled = unlocked;
  twoFactor.optGetter = [context = QPointer<AppContext>(&app)] { return context && core(*context).mainHasValid2FaSync(); };
  twoFactor.optSetter = confirmedSwitch("cancel-2fa-confirm-tip", &change2fa);
  QList<QWidget*> rows{new OptionCheckBox(app, QStringLiteral("enable-2fa-title"), QString(), twoFactor)};
  if (has2fa) {
    OptionCheckBoxArgs bot;
    bot.enabled = unlocked;
    bot.optGetter = [context = QPointer<AppContext>(&app)] { return context && core(*context).mainHasValidBotSync(); };
    bot.optSetter = confirmedSwitch("cancel-bot-confirm-tip", &changeBot);
    auto* botRow = new OptionCheckBox(app, QStringLiteral("Telegram bot"), QString(), bot);
    botRow->setToolTip(translate(app, QStringLiteral("enable-bot-tip")));
    HoverTooltip::install(botRow, kCredentialTipWaitMs);
    rows << botRow;
    OptionCheckBoxArgs trusted;
    trusted.enabled = unlocked;
    // The manage button and the expiration row exist only while this option is on, so changing it
    // rebuilds the tab.
    trusted.update = [refresh](bool) { refresh(); };
    const bool trustedOn = mainGetBoolOptionSync(app, optKey(opt::enableTrustedDevices));
    if (trustedOn) {
      trusted.trailing = Button(app, QStringLiteral("Manage trusted devices"), [context = QPointer<AppContext>(&app)] {
        if (context) startDetached(manageTrustedDeviceDialog(*context), lcSettingSafety(), "showing the trusted devices");
      }, {.enabled = unlocked});
    }
    auto* trustedRow = new OptionCheckBox(app, QStringLiteral("Enable trusted devices"), optKey(opt::enableTrustedDevices), trusted);
    trustedRow->setToolTip(translate(app, QStringLiteral("enable-trusted-devices-tip")));
    HoverTooltip::install(trustedRow, kCredentialTipWaitMs);
    rows << trustedRow;
    if (trustedOn) rows << trustedDeviceExpiration(app, unlocked, refresh);
  }
  return Card(app, QStringLiteral("2FA"), rows);
}

QWidget* SafetyTab::idCard() {
  AppContext& app = m_app;
  ServerModel& server = m_server;
  // Evaluated afresh on each call: the tab must be unlocked and connectStatus above zero, so 0 and
  // negative values disable the button. The model's signal is tied to the button, and a button
  // that has been replaced stops listening.
  const auto enabled = [this, &server] { return !m_locked && server.connectStatus > 0; };
  auto* button = Button(app, QStringLiteral("Change ID"), [context = QPointer<AppContext>(&app)] {
    if (context) changeIdDialog(*context);
  }, {.enabled = enabled()});
  button->setObjectName(QStringLiteral("changeIdButton"));
  // The server changes often (every poll that finds news): the button follows in place, so a click
  // between its press and release is not lost to a rebuilt card.
  connect(&server, &ServerModel::changed, button, [button, enabled] { button->setEnabled(enabled()); });
  return Card(app, QStringLiteral("ID"), {button});
}

QWidget* SafetyTab::securityCard() {
  AppContext& app = m_app;
  const bool unlocked = !m_locked;
  const bool installed = core(app).mainIsInstalled();
  const QPointer<SafetyTab> self(this);
  // The bool is there to fit the `update` hook and is ignored; what matters is that the rows
  // depending on the option are decided again.
  const auto rebuildTab = [self](bool) {
    if (self) self->rebuildSoon();
  };
  // The lock can only take away: a row the caller disabled stays disabled when the tab is
  // unlocked.
  const auto box = [&](const char* label, const char* key, OptionCheckBoxArgs args = {}) {
    args.enabled = args.enabled && unlocked;
    return new OptionCheckBox(app, QString::fromLatin1(label), optKey(key), std::move(args));
  };
  QList<QWidget*> rows;
  if (installed) {
    const bool shared = core(app).mainIsShareRdp();
    OptionCheckBoxArgs rdp;
    rdp.enabled = unlocked;
    rdp.optGetter = [context = QPointer<AppContext>(&app)] { return context && core(*context).mainIsShareRdp(); };
    // Writes the opposite of the state read at this build, not the value the box passes. The
    // rebuild that follows gives the next press a newly read state.
    rdp.optSetter = coroutineWith([](auto context, auto shared, QString, bool) -> QCoro::Task<void> {
      co_await core(*context).mainSetShareRdp(!shared);
    }, QPointer<AppContext>(&app), shared);
    rdp.update = rebuildTab;
    rows << new OptionCheckBox(app, QStringLiteral("Enable RDP session sharing"), QString(), rdp);
  }
  // The label denies what the option enables, hence the reversal: with the option off, the box is
  // ticked.
  rows << box("Deny LAN discovery", opt::enableLanDiscovery, {.reverse = true});
  rows << box("Enable direct IP access", opt::directServer, {.update = rebuildTab});
  // The port row is made only while direct access is on; the rebuild asked for by the box above
  // makes it appear or vanish.
  if (option2bool(optKey(opt::directServer), core(app).mainGetOptionSync(optKey(opt::directServer))))
    rows << new NumericSubRow(app, QStringLiteral("Port"), optKey(opt::directAccessPort), QStringLiteral("21118"), unlocked);
  // The IP and ID lists differ only in texts, key and the two functions passed in. The box shows
  // whether the list has entries, and pressing it opens the editor instead of writing a value.
  const auto whitelistRow = [&](const char* label, const char* tip, const char* key, bool (*notEmpty)(AppContext&),
                                QCoro::Task<void> (*change)(AppContext&, std::function<void()>)) {
    OptionCheckBoxArgs args;
    args.enabled = unlocked;
    args.opensWhenFixed = true; // a fixed list can still be read in its dialog
    args.optGetter = [context = QPointer<AppContext>(&app), notEmpty] { return context && notEmpty(*context); };
    // The dialog is started detached and the setter returns at once, so the box's handling does
    // not last as long as the dialog stays open.
    args.optSetter = coroutineWith([](auto context, auto change, auto rebuildTab, QString, bool) -> QCoro::Task<void> {
      // On or off, the dialog decides; its callback shows the stored list.
      startDetached(change(*context, [rebuildTab] { rebuildTab(true); }), lcSettingSafety(), "editing a whitelist");
      co_return;
    }, QPointer<AppContext>(&app), change, rebuildTab);
    // A list with entries limits who can connect, so the row carries a warning sign.
    if (notEmpty(app)) {
      auto* warning = new QLabel(QStringLiteral("\u26A0"));
      warning->setStyleSheet(QStringLiteral("color: #FFC107;"));
      args.leading = warning;
    }
    auto* row = new OptionCheckBox(app, QString::fromLatin1(label), optKey(key), std::move(args));
    row->setToolTip(translate(app, QString::fromLatin1(tip)));
    return row;
  };
  rows << whitelistRow("Use IP Whitelisting", "whitelist_tip", opt::whitelist, &whitelistNotEmpty, &changeWhiteList);
  rows << whitelistRow("Use ID whitelisting", "id_whitelist_tip", opt::idWhitelist, &idWhitelistNotEmpty, &changeIdWhiteList);
  rows << box("auto_disconnect_option_tip", opt::allowAutoDisconnect, {.update = rebuildTab});
  if (option2bool(optKey(opt::allowAutoDisconnect), core(app).mainGetOptionSync(optKey(opt::allowAutoDisconnect))))
    rows << new NumericSubRow(app, QStringLiteral("Timeout in minutes"), optKey(opt::autoDisconnectTimeout), QStringLiteral("10"),
                              unlocked);
  rows << box("keep-awake-during-incoming-sessions-label", opt::keepAwakeDuringIncomingSessions);
  if (installed) rows << box("allow-only-conn-window-open-tip", opt::allowOnlyConnWindowOpen);
  if (installed && !isUnlockPinDisabled(app)) {
    OptionCheckBoxArgs pin;
    pin.enabled = unlocked;
    // The PIN is the core's, no option: the row follows the IP whitelist's fixed state.
    pin.fixedBy = optKey(opt::whitelist);
    pin.opensWhenFixed = true;
    // The box is ticked exactly when the core returns a PIN that is not empty.
    pin.optGetter = [context = QPointer<AppContext>(&app)] { return context && !core(*context).mainGetUnlockPin().isEmpty(); };
    // The current PIN is read when the dialog opens, not when the row is built, so the dialog
    // starts from the latest one.
    pin.optSetter = coroutineWith([](auto context, auto rebuildTab, QString, bool) -> QCoro::Task<void> {
      changeUnlockPinDialog(*context, core(*context).mainGetUnlockPin(), [rebuildTab] { rebuildTab(true); });
      co_return;
    }, QPointer<AppContext>(&app), rebuildTab);
    rows << new OptionCheckBox(app, QStringLiteral("Unlock with PIN"), QString(), pin);
  }
  return Card(app, QStringLiteral("Security"), rows);
}

} // namespace

// No parent is given, so the caller has to place the tab in a widget that will own it.
QWidget* makeSafetyTab(AppContext& app, ServerModel& server) { return new SafetyTab(app, server); }

} // namespace setting_page

// The main window's Settings tab against the stand-in core: which tabs a build shows, how the page
// is opened at a tab, the option controls over the stores, the General and Security tabs' rules,
// the blocking while remote users control the computer, and whole flows through a started window.
#include "common/options.h"
#include "common/widgets/common_elements.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/setting_widgets.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/server_model.h"
#include "models/user_model.h"

#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "manual_clock.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/account_window.h"
#include "wait_until.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using setting_page::OptionCheckBox;

Q_DECLARE_METATYPE(QList<SettingsTabKey>)

namespace settings_test {

constexpr qint64 kWallStart = 1700000000000;

// A started main window whose settings pages run on a clock driven by hand.
struct SettingsWindow : AccountWindow {
  explicit SettingsWindow(StandInCore& core) : standIn(core) {}
  StandInCore& standIn;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  QStringList reloads; // the language steps seen by the reload hook

  bool startHere() {
    if (!start()) return false;
    SettingPageTiming timing;
    timing.clock = clock;
    timing.wallMs = [clock = clock] {
      return kWallStart + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    };
    timing.reloadAllWindows = [this](AppContext&) -> QCoro::Task<void> {
      reloads << QStringLiteral("reload lang=%1 changed=%2")
                     .arg(local("lang"))
                     .arg(standIn.calls("main_change_language"));
      co_return;
    };
    app->container().put(std::make_shared<SettingPageTiming>(timing));
    return true;
  }
  qint64 wallNow() const {
    return kWallStart + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
  }
  DesktopSettingPage* page() const { return host.findChild<DesktopSettingPage*>(); }
  DesktopSettingPage* open(SettingsTabKey key) {
    DesktopSettingPage::switch2page(*app, key);
    if (!waitUntil([&] { return page() && page()->isVisible() && page()->currentTabPage(); })) return nullptr;
    return page();
  }
  template <class T> T* find(const QString& name) const {
    DesktopSettingPage* p = page();
    QWidget* tab = p ? p->currentTabPage() : nullptr;
    return tab ? tab->findChild<T*>(name) : nullptr;
  }
  OptionCheckBox* box(const QString& key) const { return find<OptionCheckBox>(QStringLiteral("option:") + key); }
  // Clicks at the widget's centre as the window routes it (through whatever lies on top).
  void clickThrough(QWidget* w) {
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(w);
    clickAt(w->mapTo(&host, w->rect().center()));
  }
  QString main(const char* key) { return bridge().mainGetOptionSync(QString::fromLatin1(key)); }
  void setMain(const char* key, const QString& value) { await(bridge().mainSetOption(QString::fromLatin1(key), value)); }
  void setLocal(const char* key, const QString& value) { await(bridge().mainSetLocalOption(QString::fromLatin1(key), value)); }
};

bool greyed(QLabel* label) { return !label->styleSheet().isEmpty(); }

QStringList comboValues(QComboBox* combo) {
  QStringList values;
  for (int i = 0; i < combo->count(); ++i) values << combo->itemText(i);
  return values;
}

} // namespace settings_test

using namespace settings_test;

class TestSettingsPage : public QObject {
  Q_OBJECT
  StandInCore core;

  // Options the tests write, cleared around each test so that every test starts from the empty store.
  void clearStores() {
    BridgeWindow bare(core);
    for (const char* key : {"access-mode", "enable-keyboard", "enable-lan-discovery", "enable-abr", "direct-server",
                            "direct-access-port", "audio-input", "stop-service", "temporary-password-length",
                            "verification-method", "approve-mode"})
      await(bare.bridge().mainSetOption(QString::fromLatin1(key), QString()));
    for (const char* key : {"lang", "relay-fallback-delay", "enable-webrtc", "access_token", "user_info"})
      await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
    bare.bridge().mainSetUnlockPin(QString());
  }

private slots:
  void init() {
    core.reset();
    clearStores();
  }
  void cleanup() {
    settleFor(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
    clearStores();
  }

  // ---- the tab list

  void tabsByBuildSettings_data() {
    QTest::addColumn<bool>("outgoingOnly");
    QTest::addColumn<bool>("incomingOnly");
    QTest::addColumn<bool>("disableSettings");
    QTest::addColumn<bool>("disableAccount");
    QTest::addColumn<QString>("hideSecurity");
    QTest::addColumn<QList<SettingsTabKey>>("tabs");
    using K = SettingsTabKey;
    const QList<K> all{K::general, K::safety, K::network, K::display, K::account, K::printer, K::about};
    QTest::newRow("ordinary build") << false << false << false << false << "" << all;
    QTest::newRow("no settings, outgoing only, no account")
        << true << false << true << true << "" << QList<K>{K::general, K::display, K::about};
    QTest::newRow("incoming only: no display")
        << false << true << false << false << "" << QList<K>{K::general, K::safety, K::network, K::account, K::printer, K::about};
    QTest::newRow("hide-security-settings y keeps it") << false << false << false << false << "y" << all;
    QTest::newRow("hide-security-settings Y hides it")
        << false << false << false << false << "Y" << QList<K>{K::general, K::network, K::display, K::account, K::printer, K::about};
  }
  void tabsByBuildSettings() {
    QFETCH(bool, outgoingOnly);
    QFETCH(bool, incomingOnly);
    QFETCH(bool, disableSettings);
    QFETCH(bool, disableAccount);
    QFETCH(QString, hideSecurity);
    QFETCH(QList<SettingsTabKey>, tabs);
    SettingsBuild build{outgoingOnly, incomingOnly, disableSettings, disableAccount, [hideSecurity](const QString& key) {
                          return key == QLatin1String("hide-security-settings") ? hideSecurity : QString();
                        }};
    QStringList shown, expected;
    for (SettingsTabKey key : settingsTabKeysFor(build)) shown << toString(key);
    for (SettingsTabKey key : tabs) expected << toString(key);
    QCOMPARE(shown, expected);
  }

  // The ordinary stand-in build shows every tab, and the window keeps the list it made first.
  void theWindowAsksForItsTabsOnce() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    const QList<SettingsTabKey>& first = settingsTabKeys(*w.app);
    QCOMPARE(first.size(), 7);
    const auto asked = core.calls("is_outgoing_only");
    QCOMPARE(&settingsTabKeys(*w.app), &first);
    QCOMPARE(core.calls("is_outgoing_only"), asked);
  }

  // switch2page: a hidden tab opens nothing; an open page comes to the front on the tab; without
  // one a new page opens there. The home page's "Change Password" goes the same way.
  void switch2pageOpensOrSelects_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("outgoing only: nothing") << "outgoing";
    QTest::newRow("page open: in front on Security") << "open";
    QTest::newRow("no page: new page on Security") << "none";
    QTest::newRow("home page edit button: new page on Security") << "edit";
  }
  void switch2pageOpensOrSelects() {
    QFETCH(QString, situation);
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    auto* tabs = w.host.findChild<DesktopTab*>();
    QVERIFY(tabs);
    if (situation == "outgoing") {
      using K = SettingsTabKey;
      w.app->container().put(std::make_shared<QList<K>>(QList<K>{K::general, K::display, K::about}), kSettingsTabKeysTag);
      DesktopSettingPage::switch2page(*w.app, SettingsTabKey::safety);
      QCOMPARE(tabs->controller().length(), 1);
      QVERIFY(!w.page());
      return;
    }
    if (situation == "open") {
      QVERIFY(w.open(SettingsTabKey::general));
      DesktopSettingPage* opened = w.page();
      QVERIFY(opened->selectedTab() == SettingsTabKey::general);
      tabs->controller().jumpTo(0); // home in front
      QTRY_VERIFY(!opened->isVisible());
      DesktopSettingPage::switch2page(*w.app, SettingsTabKey::safety);
      QCOMPARE(tabs->controller().length(), 2);
      QCOMPARE(w.page(), opened);
      QTRY_VERIFY(opened->isVisible());
    } else if (situation == "edit") {
      auto* edit = w.host.findChild<QWidget*>(QStringLiteral("changePassword"));
      QVERIFY(edit);
      QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    } else {
      DesktopSettingPage::switch2page(*w.app, SettingsTabKey::safety);
    }
    QTRY_VERIFY(w.page() && w.page()->isVisible());
    QCOMPARE(tabs->controller().length(), 2);
    QVERIFY(w.page()->selectedTab() == SettingsTabKey::safety);
    QCOMPARE(w.page()->currentTabPage()->objectName(), QStringLiteral("settingsPage:safety"));
  }

  // ---- the option check box

  // Over the empty stores, in both clients: what the box shows, what a click stores and what
  // `update` hears.
  void optionCheckBoxWritesAndReadsBack_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("updated");
    QTest::newRow("Deny LAN discovery") << false << "Deny LAN discovery" << "enable-lan-discovery" << true << false << "N" << false;
    QTest::newRow("adaptive bitrate off") << false << "Adaptive bitrate" << "enable-abr" << false << true << "N" << false;
    QTest::newRow("direct IP on, ordinary") << false << "Enable direct IP access" << "direct-server" << false << false << "Y" << true;
    QTest::newRow("Deny LAN discovery, custom") << true << "Deny LAN discovery" << "enable-lan-discovery" << true << false << "N" << false;
  }
  void optionCheckBoxWritesAndReadsBack() {
    QFETCH(bool, custom);
    QFETCH(QString, label);
    QFETCH(QString, key);
    QFETCH(bool, reverse);
    QFETCH(bool, shownBefore);
    QFETCH(QString, stored);
    QFETCH(bool, updated);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    std::optional<bool> heard;
    OptionCheckBox box(*w.app, label, key, {.update = [&](bool v) { heard = v; }, .reverse = reverse});
    QCOMPARE(box.shownValue(), shownBefore);
    QCOMPARE(box.box()->isChecked(), shownBefore);
    QCOMPARE(box.label()->text(), label);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 2, box.height() / 2)); // the row, beside the text
    QTRY_VERIFY(heard.has_value());
    QCOMPARE(*heard, updated);
    QCOMPARE(w.main(key.toLatin1().constData()), stored);
    QCOMPARE(box.box()->isChecked(), !shownBefore);
    // A click on the box itself goes back.
    heard.reset();
    QTest::mouseClick(box.box(), Qt::LeftButton);
    QTRY_VERIFY(heard.has_value());
    QCOMPARE(box.box()->isChecked(), shownBefore);
    // enable- keys written on: "Y" in a custom client, the empty text elsewhere.
    if (key == QLatin1String("enable-abr") || key == QLatin1String("enable-lan-discovery"))
      QCOMPARE(w.main(key.toLatin1().constData()), custom ? QStringLiteral("Y") : QString());
  }

  void fixedAndFakeRowsDoNotChange() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    const auto writes = core.calls("main_set_option");
    // The core answers "fixed" for the box's one question.
    core.scriptSync("main_is_option_fixed", "[true, true]");
    OptionCheckBox fixed(*w.app, QStringLiteral("Adaptive bitrate"), QStringLiteral("enable-abr"));
    QVERIFY(!fixed.isInteractive());
    QVERIFY(!greyed(fixed.label()));
    QTest::mouseClick(&fixed, Qt::LeftButton, {}, QPoint(fixed.width() - 2, fixed.height() / 2));
    QTest::mouseClick(fixed.box(), Qt::LeftButton);
    OptionCheckBox fake(*w.app, QStringLiteral("Enable audio"), QStringLiteral("enable-audio"), {.fakeValue = false});
    QVERIFY(!fake.box()->isChecked()); // the store reads on
    QVERIFY(!fake.box()->isEnabled());
    QVERIFY(greyed(fake.label()));
    QTest::mouseClick(&fake, Qt::LeftButton, {}, QPoint(fake.width() - 2, fake.height() / 2));
    settleFor(100);
    QCOMPARE(core.calls("main_set_option"), writes);
    QVERIFY(fixed.box()->isChecked());
  }

  // A write the core refuses is logged once and the box shows what the store holds.
  void aFailingWriteIsLoggedAndReadBack() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    std::optional<bool> heard;
    OptionCheckBox box(*w.app, QStringLiteral("Adaptive bitrate"), QStringLiteral("enable-abr"),
                       {.update = [&](bool v) { heard = v; }});
    QVERIFY(box.box()->isChecked());
    const auto reads = core.calls("main_get_option_sync");
    MessageLog log;
    core.scriptPosts("main_set_option", R"([[1, "E_DENIED", "write refused", null]])");
    QTest::mouseClick(box.box(), Qt::LeftButton);
    QTRY_VERIFY(heard.has_value());
    QCOMPARE(*heard, true);
    QVERIFY(box.box()->isChecked());
    QVERIFY(core.calls("main_get_option_sync") > reads);
    QCOMPARE(log.count(QStringLiteral("write refused")), 1);
    QCOMPARE(w.main("enable-abr"), QString());
  }

  // ---- numeric fields

  void relayDelayApplies_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("applyShown");
    QTest::addColumn<bool>("applyEnabled");
    QTest::newRow("3 over 2.5") << "3" << "3" << true << true;
    QTest::newRow("2.") << "2." << "2." << true << false;
    QTest::newRow("0") << "0" << "0" << true << false;
    QTest::newRow("0.0") << "0.0" << "0.0" << true << false;
    QTest::newRow("emptied") << "" << "" << true << false;
    QTest::newRow("the stored value") << "2.5" << "2.5" << false << false;
    QTest::newRow("100 empties the field") << "100" << "" << true << false;
    QTest::newRow("2.55 empties the field") << "2.55" << "" << true << false;
  }
  void relayDelayApplies() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, applyShown);
    QFETCH(bool, applyEnabled);
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setLocal("relay-fallback-delay", QStringLiteral("2.5"));
    setting_page::RelayDelayRow row(*w.app, true);
    row.show();
    QCOMPARE(row.field()->text(), QStringLiteral("2.5"));
    QVERIFY(!row.apply()->isVisible());
    row.field()->selectAll();
    QTest::keyClick(row.field(), Qt::Key_Backspace);
    QTest::keyClicks(row.field(), typed);
    QCOMPARE(row.field()->text(), shown);
    QCOMPARE(row.apply()->isVisible(), applyShown);
    if (!applyShown) return;
    QCOMPARE(row.apply()->isEnabled(), applyEnabled);
    if (!applyEnabled) return;
    QTest::mouseClick(row.apply(), Qt::LeftButton);
    QTRY_VERIFY(!row.apply()->isVisible());
    QCOMPARE(w.local("relay-fallback-delay"), typed);
  }

  // The port keeps a whole number 0 to 65535 without a leading zero; any other edit empties it.
  void portFieldKeepsWholeNumbers_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("0") << "0" << "0";
    QTest::newRow("21118") << "21118" << "21118";
    QTest::newRow("65535") << "65535" << "65535";
    QTest::newRow("65536") << "65536" << "";
    QTest::newRow("021") << "021" << "";
    QTest::newRow("2a") << "2a" << "";
  }
  void portFieldKeepsWholeNumbers() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setMain("direct-access-port", QStringLiteral("21118"));
    setting_page::NumericSubRow row(*w.app, QStringLiteral("Port"), QStringLiteral("direct-access-port"),
                                    QStringLiteral("21118"), true);
    row.show();
    QCOMPARE(row.field()->text(), QStringLiteral("21118"));
    QVERIFY(!row.apply()->isEnabled()); // not edited yet
    row.field()->selectAll();
    QApplication::clipboard()->setText(pasted);
    row.field()->paste();
    QCOMPARE(row.field()->text(), kept);
    QVERIFY(row.apply()->isEnabled());
    QTest::mouseClick(row.apply(), Qt::LeftButton);
    QTRY_COMPARE(w.main("direct-access-port"), kept); // an emptied field is written as the empty text
    QVERIFY(!row.apply()->isEnabled());
  }

  // ---- General

  void languageChoices_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("firstKey");
    QTest::newRow("ordinary client") << false << "";
    QTest::newRow("custom client") << true << "default";
  }
  void languageChoices() {
    QFETCH(bool, custom);
    QFETCH(QString, firstKey);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setLocal("lang", QStringLiteral("xx"));
    const std::string langs = R"x([["en","English"],["de","Deutsch"],["en","English (US)"]])x";
    core.scriptPosts("main_get_langs", nlohmann::json::array({nlohmann::json::array({0, langs})}).dump());
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("languageCombo")));
    auto* combo = w.find<ComboBox>(QStringLiteral("languageCombo"));
    QCOMPARE(comboValues(combo), (QStringList{"Default", "English (US)", "Deutsch"}));
    QCOMPARE(combo->selectedValue(), QStringLiteral("Default")); // "xx" is no choice
    // Each choice stores its key, then every window rebuilds, then the core changes the language.
    const QStringList keys{"en", "de", firstKey};
    for (int row : {1, 2, 0}) {
      const auto changes = core.calls("main_change_language");
      combo->choose(row);
      QTRY_COMPARE(core.calls("main_change_language"), changes + 1);
      QCOMPARE(QString::fromStdString(core.lastArgs("main_change_language")),
               QStringLiteral(R"(["%1"])").arg(keys[row == 0 ? 2 : row - 1]));
      QCOMPARE(w.reloads.last(), QStringLiteral("reload lang=%1 changed=%2").arg(keys[row == 0 ? 2 : row - 1]).arg(changes));
    }
  }

  // The device shown after a choice is the stored one: the tab is built again only once the core
  // has taken the write.
  void audioChoiceRebuildsAfterTheWrite() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    QVERIFY(core.setFact("sound_inputs", R"(["Mic A", "Mic B"])"));
    w.setMain("audio-input", QStringLiteral("Mic A"));
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("audioInputCombo")));
    auto* combo = w.find<ComboBox>(QStringLiteral("audioInputCombo"));
    QCOMPARE(combo->selectedValue(), QStringLiteral("Mic A"));
    const auto queries = core.calls("main_get_sound_inputs");
    core.scriptPosts("main_set_option", "[]"); // the write does not land yet
    combo->choose(1);
    settleFor(200);
    QCOMPARE(core.calls("main_get_sound_inputs"), queries);
    QPointer<ComboBox> shown = w.find<ComboBox>(QStringLiteral("audioInputCombo"));
    QVERIFY(shown);
    QCOMPARE(shown->selectedValue(), QStringLiteral("Mic B"));
    // The write lands: the tab asks again and shows what the store holds.
    const int64_t port = core.lastPort("main_set_option");
    w.setMain("audio-input", QStringLiteral("Mic B"));
    QVERIFY(core.post(port, "[0, null]"));
    QTRY_VERIFY(core.calls("main_get_sound_inputs") > queries);
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("audioInputCombo")) &&
                w.find<ComboBox>(QStringLiteral("audioInputCombo")) != shown.data());
    QCOMPARE(w.find<ComboBox>(QStringLiteral("audioInputCombo"))->selectedValue(), QStringLiteral("Mic B"));
  }

  // The service button's re-enable and the "Test" count-down run on their widgets' own timers:
  // once the widget is gone nothing of it is left ticking.
  void timersDieWithTheirWidgets() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    QVERIFY(w.open(SettingsTabKey::general));
    const int pageTimers = w.clock->activeTimers(); // the page's own one-second check
    auto* service = w.find<QPushButton>(QStringLiteral("serviceButton"));
    QVERIFY(service);
    QCOMPARE(service->text(), QStringLiteral("Stop"));
    QTest::mouseClick(service, Qt::LeftButton);
    QTRY_COMPARE(w.main("stop-service"), QStringLiteral("Y"));
    QTRY_COMPARE(w.clock->activeTimers(), pageTimers + 1);
    QVERIFY(!w.find<QPushButton>(QStringLiteral("serviceButton"))->isEnabled());
    w.clock->advance(999ms);
    QVERIFY(!w.find<QPushButton>(QStringLiteral("serviceButton"))->isEnabled());
    w.clock->advance(1ms);
    QTRY_VERIFY(w.find<QPushButton>(QStringLiteral("serviceButton"))->isEnabled());
    QCOMPARE(w.clock->activeTimers(), pageTimers);

    // Pressed again, then the tab goes before the second is up.
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("serviceButton")), Qt::LeftButton);
    QTRY_COMPARE(w.clock->activeTimers(), pageTimers + 1);
    QPointer<QWidget> general = w.page()->currentTabPage();
    w.page()->selectTab(SettingsTabKey::about);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(!general);
    QCOMPARE(w.clock->activeTimers(), pageTimers);
    w.clock->advance(2s);

    int pressed = 0;
    auto test = std::make_unique<setting_page::CountDownButton>(*w.app, [&] { ++pressed; }, w.clock);
    QCOMPARE(test->text(), QStringLiteral("Test"));
    QTest::mouseClick(test.get(), Qt::LeftButton);
    QCOMPARE(pressed, 1);
    QCOMPARE(test->text(), QStringLiteral("5 s"));
    QVERIFY(!test->isEnabled());
    w.clock->advance(5s);
    QCOMPARE(test->text(), QStringLiteral("0 s"));
    w.clock->advance(1s);
    QVERIFY(test->isEnabled());
    QTest::mouseClick(test.get(), Qt::LeftButton);
    QCOMPARE(w.clock->activeTimers(), pageTimers + 1);
    test.reset();
    QCOMPARE(w.clock->activeTimers(), pageTimers);
    w.clock->advance(10s);
  }

  // ---- Security

  void accessModeDecidesThePermissions_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("checked"); // 1 all, 0 none, -1 each its own
    QTest::newRow("full") << "full" << "Full Access" << 1;
    QTest::newRow("view") << "view" << "Screen Share" << 0;
    QTest::newRow("x") << "x" << "Custom" << -1;
    QTest::newRow("empty") << "" << "Custom" << -1;
  }
  void accessModeDecidesThePermissions() {
    QFETCH(QString, mode);
    QFETCH(QString, shown);
    QFETCH(int, checked);
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setMain("access-mode", mode);
    w.setMain("enable-keyboard", QStringLiteral("N"));
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* combo = w.find<ComboBox>(QStringLiteral("accessModeCombo"));
    QVERIFY(combo);
    QCOMPARE(combo->selectedValue(), shown);
    for (const char* key : {"enable-keyboard", "enable-audio", "allow-remote-config-modification"}) {
      OptionCheckBox* box = w.box(QString::fromLatin1(key));
      QVERIFY2(box, key);
      const bool own = QByteArray(key) == "enable-audio"; // enable-keyboard "N", the allow- key empty: off
      QCOMPARE(box->box()->isChecked(), checked == -1 ? own : checked == 1);
      QCOMPARE(box->isInteractive(), checked == -1);
    }
  }

  void choosingCustomStoresTheDefault_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("stored");
    QTest::newRow("ordinary client") << false << "";
    QTest::newRow("custom client") << true << "custom";
  }
  void choosingCustomStoresTheDefault() {
    QFETCH(bool, custom);
    QFETCH(QString, stored);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setMain("access-mode", QStringLiteral("full"));
    QVERIFY(w.open(SettingsTabKey::safety));
    const auto writes = core.calls("main_set_option");
    w.find<ComboBox>(QStringLiteral("accessModeCombo"))->choose(0);
    QTRY_COMPARE(core.calls("main_set_option"), writes + 1);
    QTRY_COMPARE(w.main("access-mode"), stored);
    QTRY_COMPARE(w.find<ComboBox>(QStringLiteral("accessModeCombo"))->selectedValue(), QStringLiteral("Custom"));
  }

  void anUnknownLengthSelectsSix() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setMain("temporary-password-length", QStringLiteral("7"));
    await(w.global().serverModel().updatePasswordModel());
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* six = w.find<setting_page::RadioRow>(QStringLiteral("radio:6"));
    QVERIFY(six);
    QVERIFY(six->radio()->isChecked());
    QVERIFY(!w.find<setting_page::RadioRow>(QStringLiteral("radio:8"))->radio()->isChecked());
    QCOMPARE(w.main("temporary-password-length"), QStringLiteral("7")); // opening rewrites nothing
  }

  // ---- blocking

  // Remote mouse input just before the pointer came in blocks the page; older input does not.
  void remoteMouseInputBlocks_data() {
    QTest::addColumn<int>("ago");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("50 ms before") << 50 << true;
    QTest::newRow("200 ms before") << 200 << false;
  }
  void remoteMouseInputBlocks() {
    QFETCH(int, ago);
    QFETCH(bool, blocked);
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setMain("access-mode", QStringLiteral("view"));
    QVERIFY(w.open(SettingsTabKey::general));
    OptionCheckBox* abr = w.box(QStringLiteral("enable-abr"));
    QVERIFY(abr);
    QVERIFY(core.setFact("mouse_time", std::to_string(w.wallNow() - ago)));
    auto* guard = w.page()->findChild<RemoteBlock*>();
    QVERIFY(guard);
    const int timers = w.clock->activeTimers();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(guard, &enter);
    QTRY_COMPARE(w.clock->activeTimers(), timers + 1); // the 120 ms wait
    w.clock->advance(120ms);
    QTRY_VERIFY(core.calls("main_get_mouse_time") >= 1);
    QTRY_COMPARE(w.page()->blockFlag()(), blocked);
    const auto writes = core.calls("main_set_option");
    w.clickThrough(abr->box());
    settleFor(100);
    QCOMPARE(core.calls("main_set_option"), writes + (blocked ? 0 : 1));
  }

  void anIncomingVideoSessionDimsThePage() {
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.setMain("access-mode", QStringLiteral("view"));
    QVERIFY(w.open(SettingsTabKey::general));
    // The core reports a client watching the screen; the window's status polls bring it.
    QVERIFY(core.setFact("video_conn_count", "1"));
    w.clock->advance(1000ms);
    QTRY_COMPARE(w.app->stateGlobal().videoConnCount(), 1);
    QTRY_VERIFY(w.page()->canBeBlockedFlag()());
    QVERIFY(w.page()->isBlocked());
    QVERIFY(w.page()->videoMask()->isVisible());
    const auto writes = core.calls("main_set_option");
    w.clickThrough(w.box(QStringLiteral("enable-abr"))->box());
    settleFor(100);
    QCOMPARE(core.calls("main_set_option"), writes);
    QVERIFY(core.setFact("video_conn_count", "0"));
    w.clock->advance(1000ms);
    QTRY_VERIFY(!w.page()->isBlocked());
    QVERIFY(!w.page()->videoMask()->isVisible());
    w.clickThrough(w.box(QStringLiteral("enable-abr"))->box());
    QTRY_COMPARE(core.calls("main_set_option"), writes + 1);
  }

  // ---- whole flows

  // An installed program opens Security locked; the PIN unlocks it and its controls write again.
  void installedSecurityOpensLocked() {
    QVERIFY(core.setFact("installed", "true"));
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    QCOMPARE(w.bridge().mainSetUnlockPin(QStringLiteral("1357")), QString());
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* unlock = w.find<QPushButton>(QStringLiteral("unlockButton"));
    QVERIFY(unlock);
    QCOMPARE(unlock->text(), QStringLiteral("Unlock Security Settings"));
    const auto writes = core.calls("main_set_option");
    w.clickThrough(w.box(QStringLiteral("enable-keyboard"))->box());
    settleFor(100);
    QCOMPARE(core.calls("main_set_option"), writes);
    QTest::mouseClick(unlock, Qt::LeftButton);
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("pin")));
    auto* pin = w.top()->findChild<QLineEdit*>(QStringLiteral("pin"));
    pin->setFocus();
    QTest::keyClicks(pin, QStringLiteral("1357"));
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.find<QPushButton>(QStringLiteral("unlockButton")));
    QTRY_VERIFY(w.box(QStringLiteral("enable-keyboard")));
    OptionCheckBox* keyboard = w.box(QStringLiteral("enable-keyboard"));
    QVERIFY(keyboard->box()->isChecked());
    w.clickThrough(keyboard->box());
    QTRY_COMPARE(w.main("enable-keyboard"), QStringLiteral("N"));
    QTRY_VERIFY(!w.box(QStringLiteral("enable-keyboard"))->box()->isChecked());
    w.find<ComboBox>(QStringLiteral("accessModeCombo"))->choose(1);
    QTRY_COMPARE(w.main("access-mode"), QStringLiteral("full"));
  }

  // Logging in through the Account tab turns its button into the logout button and shows the user.
  void accountLoginShowsTheUser() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("alice"), QStringLiteral("Alice"), QStringLiteral("alice@x.test"),
                              QStringLiteral("pw"), QString()});
    SettingsWindow w(core);
    QVERIFY(w.startHere());
    w.useServer(server.url(QString()));
    QVERIFY(w.open(SettingsTabKey::account));
    auto* button = w.find<QPushButton>(QStringLiteral("accountButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Login"));
    QVERIFY(!w.find<QWidget>(QStringLiteral("userBox")));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    auto* userName = w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName"));
    userName->setFocus();
    QTest::keyClicks(userName, QStringLiteral("alice"));
    auto* password = w.top()->findChild<QLineEdit*>(QStringLiteral("loginPassword"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("pw"));
    w.key(Qt::Key_Return);
    QTRY_COMPARE(w.user().userName(), QStringLiteral("alice"));
    QTRY_VERIFY(w.find<QPushButton>(QStringLiteral("accountButton")));
    QCOMPARE(w.find<QPushButton>(QStringLiteral("accountButton"))->text(), QStringLiteral("Logout (Alice (@alice))"));
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("userBox")));
    QCOMPARE(w.find<QLabel>(QStringLiteral("displayName"))->text(), QStringLiteral("Alice"));
    QCOMPARE(w.find<QLabel>(QStringLiteral("userHandle"))->text(), QStringLiteral("@alice"));
  }
};

BRISEN_TEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"

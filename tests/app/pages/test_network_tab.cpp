// The Settings page's Network tab against the stand-in core: which rows a build shows, the part that
// waits for the public-server answer, the switches over their options, the lock of an installed
// program, and the proxy dialog: what it tests, what it stores, its refusals and its password eye.
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_fields.h"
#include "context/app_context.h"
#include "desktop/pages/setting_tabs.h"
#include "generated_bridge/tavrisol_impl.h"

#include "bridge_fixture.h"
#include "stand_in_core.h"
#include "shown_text.h"
#include "test_main.h"
#include "tooltip_clock.h"
#include "tests/app/widgets/dialog_window.h"
#include "wait_until.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <memory>

#include <nlohmann/json.hpp>

namespace network_tab_test {

// Adds to the dialog window the tab under test and lookups by object name. The tab is a window of
// its own that this struct owns; as a member of the derived struct it is destroyed before the
// base, so before the app context it was built with. rows() and toggle() dereference the tab and
// need open() first, while the proxy dialog helpers work without it.
struct NetworkWindow : DialogWindow {
  std::unique_ptr<QWidget> tab;
  TavrisolImpl& bridge() { return ::core(*app); }
  // The tab as the settings page makes it, shown on its own.
  QWidget* open() {
    // The new tab is built before reset() deletes the previous one, and the unique_ptr takes over
    // the returned widget.
    tab.reset(setting_page::makeNetworkTab(*app, app->globalFFI()));
    tab->resize(700, 600);
    tab->show();
    return tab.get();
  }
  QStringList rows() const {
    QStringList out;
    for (QWidget* w : tab->findChildren<QWidget*>()) {
      // isVisibleTo asks whether the row would show within the tab, whatever the state of the
      // tab's own window. mid(4) cuts the "row:" prefix, so "row:proxy" is listed as "proxy".
      // Callers compare the whole list, so the order of the rows counts too.
      if (w->objectName().startsWith(QLatin1String("row:")) && w->isVisibleTo(tab.get())) out << w->objectName().mid(4);
    }
    return out;
  }
  // Null while the tab has no such switch, which callers use to wait for rows that come late.
  QCheckBox* toggle(const char* key) const { return tab->findChild<QCheckBox*>(QStringLiteral("switch:") + QLatin1String(key)); }
  // Looks the dialog up afresh on each call, so a null result is how the tests see that it has
  // closed.
  CustomAlertDialog* proxyDialog() const {
    for (CustomAlertDialog* frame : dialogs())
      if (frame->objectName() == QLatin1String("proxyDialog")) return frame;
    return nullptr;
  }
  QLineEdit* proxyField(const char* name) const {
    CustomAlertDialog* frame = proxyDialog();
    return frame ? frame->findChild<QLineEdit*>(QLatin1String(name)) : nullptr;
  }
  // Reads the stored proxy back through the bridge as address, username and password, or an empty
  // list when none is stored.
  QStringList socks() {
    const CoreStringList list = await(bridge().mainGetSocks());
    return list.toStringList();
  }
};

} // namespace network_tab_test

using namespace network_tab_test;

class TestNetworkTab : public QObject {
  Q_OBJECT
  StandInCore core;

  void clearStores() {
    // A bare window lives just long enough to give a bridge for these writes; each one is awaited,
    // so the stores are empty when this returns.
    BridgeWindow bare(core);
    for (const char* key : {"custom-rendezvous-server", "allow-websocket", "disable-udp", "allow-insecure-tls-fallback"})
      await(bare.bridge().mainSetOption(QString::fromLatin1(key), QString()));
    await(bare.bridge().mainSetSocks(QString(), QString(), QString()));
  }

private slots:
  void init() {
    // Clearing comes before the reset because it calls main_set_socks itself; tests that expect 0
    // or 1 of those calls would otherwise count it.
    clearStores();
    core.reset();
  }
  void cleanup() {
    core.drain();
    // Widgets handed to deleteLater() are destroyed here, after the last posts have been handled
    // and before the core is reset, so none of them lingers into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
    clearStores();
  }

  // The build's three hide flags, read in the order server, proxy, WebSocket; the rows after the
  // public-server answer come for a server of one's own.
  void rowsByBuild_data() {
    QTest::addColumn<QStringList>("hidden"); // the three flags' answers
    QTest::addColumn<bool>("ownServer");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("everything") << QStringList{"", "", ""} << true
                                << QStringList{"server", "proxy", "allow-websocket", "allow-insecure-tls-fallback", "disable-udp"};
    QTest::newRow("the public server") << QStringList{"", "", ""} << false << QStringList{"server", "proxy", "allow-websocket"};
    QTest::newRow("no server row") << QStringList{"Y", "", ""} << false << QStringList{"proxy", "allow-websocket"};
    QTest::newRow("\"y\" hides nothing") << QStringList{"y", "", "y"} << false << QStringList{"server", "proxy", "allow-websocket"};
    // Shows that a server of one's own does not bring back the later rows: with all three flags at
    // "Y" nothing is left, and the card goes too.
    QTest::newRow("all hidden") << QStringList{"Y", "Y", "Y"} << true << QStringList{};
  }
  void rowsByBuild() {
    QFETCH(QStringList, hidden);
    QFETCH(bool, ownServer);
    QFETCH(QStringList, rows);
    NetworkWindow w;
    QVERIFY(w.start());
    if (ownServer) await(w.bridge().mainSetOption(QStringLiteral("custom-rendezvous-server"), QStringLiteral("10.0.0.5")));
    // Queues one answer per flag before the tab is built. With {"Y", "", ""} the first question,
    // about the server, gets "Y" and that row alone is missing.
    for (const QString& flag : hidden)
      core.scriptSync("main_get_buildin_option", nlohmann::ordered_json::array({flag.toStdString(), true}).dump());
    w.open();
    QTRY_COMPARE(w.rows(), rows);
    // The first comparison can succeed too early: for the public server the three rows already
    // match before its answer is in. Draining the core lets that answer land, and the second
    // comparison would then catch a row that came late.
    core.drain();
    QCOMPARE(w.rows(), rows);
    QCOMPARE(w.tab->findChild<QWidget*>(QStringLiteral("card:Network")) != nullptr, !rows.isEmpty());
  }

  // A row's tooltip shows over its title and its icon (not only its help mark) once the pointer has
  // rested there for a second.
  void aRowsTipShowsOverItsTitleAfterASecond_data() {
    QTest::addColumn<QString>("part");
    QTest::newRow("title") << "rowTitle";
    QTest::newRow("icon") << "rowIcon";
    QTest::newRow("help mark") << "helpMark";
  }
  void aRowsTipShowsOverItsTitleAfterASecond() {
    QFETCH(QString, part);
    NetworkWindow w;
    QVERIFY(w.start());
    w.open();
    // The mouse moves below go through the native window handle, which has to exist and be exposed
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(w.tab.get()));
    QTRY_VERIFY(w.rows().contains(QStringLiteral("allow-websocket")));
    QWidget* row = w.tab->findChild<QWidget*>(QStringLiteral("row:allow-websocket"));
    QWidget* target = row->findChild<QWidget*>(part);
    QVERIFY(target);
    QWidget* top = w.tab.get();
    // Parks the pointer in the corner, so that the next move really enters the target.
    QTest::mouseMove(top->windowHandle(), QPoint(1, 1));
    QElapsedTimer since;
    // The clock starts before the pointer moves, so the measured time cannot come out shorter than
    // the real delay.
    since.start();
    TooltipShownClock shown(since);
    QTest::mouseMove(top->windowHandle(), target->mapTo(top, target->rect().center()));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), translate(*w.app, QStringLiteral("websocket_tip")) + QStringLiteral("\n\n") +
                                   translate(*w.app, QStringLiteral("server-oss-not-support-tip")));
    // The optional is tested before it is read, and a failure with no recorded time prints -1. The
    // limit of 970 leaves 30 ms for a timer that fires slightly early.
    QVERIFY2(shown.shownAfter && *shown.shownAfter >= 970, qPrintable(QString::number(shown.shownAfter.value_or(-1))));
    // The tooltip is shared by the whole application; left up, it would satisfy the next data
    // row's isVisible() wait at once.
    QToolTip::hideText();
  }

  void anOutgoingOnlyBuildHasNoUdpRow() {
    NetworkWindow w;
    QVERIFY(w.start());
    await(w.bridge().mainSetOption(QStringLiteral("custom-rendezvous-server"), QStringLiteral("10.0.0.5")));
    w.open();
    // Set after open(), so it reaches the tab only if the question is asked later than the tab's
    // first build.
    core.scriptSync("is_outgoing_only", "[true, true]");
    // This row also waits for the public-server answer, so its arrival proves that the answer is
    // in. Without that wait, the missing "disable-udp" row could simply be one that has not come
    // yet.
    QTRY_VERIFY(w.rows().contains(QStringLiteral("allow-insecure-tls-fallback")));
    core.drain();
    QVERIFY(!w.rows().contains(QStringLiteral("disable-udp")));
  }

  // "disable-udp" is on only as "Y" and is written "Y" or "N"; the other switches by the option rules.
  void theSwitchesFollowTheirOptions_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("written");
    // A click inverts what is shown, not what is stored: "1" shows as off, so the click writes
    // "Y", while "Y" shows as on and becomes "N".
    QTest::newRow("Y") << "Y" << true << "N";
    QTest::newRow("y") << "y" << false << "Y";
    QTest::newRow("1") << "1" << false << "Y";
    QTest::newRow("N") << "N" << false << "Y";
  }
  void theSwitchesFollowTheirOptions() {
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    QFETCH(QString, written);
    NetworkWindow w;
    QVERIFY(w.start());
    // Without a server of one's own the "disable-udp" row would not appear at all.
    await(w.bridge().mainSetOption(QStringLiteral("custom-rendezvous-server"), QStringLiteral("10.0.0.5")));
    await(w.bridge().mainSetOption(QStringLiteral("disable-udp"), stored));
    w.open();
    QTRY_VERIFY(w.toggle("disable-udp"));
    QCOMPARE(w.toggle("disable-udp")->isChecked(), shown);
    // The rebuild that follows replaces the switch, so the pointer is fetched again at each use
    // and may be null in between; a kept one could dangle.
    w.toggle("disable-udp")->click();
    QTRY_COMPARE(w.bridge().mainGetOptionSync(QStringLiteral("disable-udp")), written);
    // The tab is built again and shows what was written.
    QTRY_VERIFY(w.toggle("disable-udp") && w.toggle("disable-udp")->isChecked() == (written == QLatin1String("Y")));

    // init() has emptied this option, so the switch starts off and one click must write "Y".
    QVERIFY(!w.toggle("allow-websocket")->isChecked());
    w.toggle("allow-websocket")->click();
    QTRY_COMPARE(w.bridge().mainGetOptionSync(QStringLiteral("allow-websocket")), QStringLiteral("Y"));
  }

  // An installed program opens the tab locked: the rows and their switches take no input.
  void anInstalledProgramOpensItLocked() {
    NetworkWindow w;
    QVERIFY(w.start());
    // The fact has to be set before open(), because the lock is checked directly after the build,
    // with no waiting.
    QVERIFY(core.setFact("installed", "true"));
    w.open();
    QVERIFY(w.tab->findChild<QWidget*>(QStringLiteral("row:server")));
    QVERIFY(!w.tab->findChild<QWidget*>(QStringLiteral("row:server"))->isEnabled());
    QVERIFY(!w.toggle("allow-websocket")->isEnabled());
    QVERIFY(w.tab->findChild<QWidget*>(QStringLiteral("networkGuard")));
  }

  // ---- the proxy dialog

  void theServerRowOpensTheServerDialog() {
    NetworkWindow w;
    QVERIFY(w.start());
    w.open();
    auto* row = w.tab->findChild<QWidget*>(QStringLiteral("row:server"));
    // The click goes to the row widget itself, near its corner, so the row's own handling has to
    // open the dialog.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(w.top() && w.top()->objectName() == QLatin1String("serverSettingsDialog"));
  }

  // The address is tested without its scheme and stored with it; every field is trimmed; an empty
  // address is stored untested.
  void whatIsTestedAndStored_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("tested"); // empty: no test
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("a scheme") << "socks5://127.0.0.1:1080" << "127.0.0.1:1080"
                              << QStringList{"socks5://127.0.0.1:1080", "ann", "pw"};
    QTest::newRow("blanks") << "  10.0.0.9:3128 " << "10.0.0.9:3128" << QStringList{"10.0.0.9:3128", "ann", "pw"};
    // The username and password are filled in here as well, yet nothing is kept, because the
    // address is missing.
    QTest::newRow("empty") << "" << "" << QStringList{};
  }
  void whatIsTestedAndStored() {
    QFETCH(QString, address);
    QFETCH(QString, tested);
    QFETCH(QStringList, stored);
    NetworkWindow w;
    QVERIFY(w.start());
    // This await returns while the dialog is still open, so its end says nothing about the user's
    // choice; the dialog is looked up separately.
    await(setting_page::changeSocks5Proxy(*w.app));
    QTRY_VERIFY(w.proxyDialog());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.proxyField("proxy")));
    w.proxyField("proxy")->setText(address);
    w.proxyField("username")->setText(QStringLiteral(" ann "));
    w.proxyField("password")->setText(QStringLiteral(" pw "));
    w.proxyDialog()->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    // The dialog closes at the end of a successful OK, so the calls are counted only after that.
    QTRY_VERIFY(!w.proxyDialog());
    if (tested.isEmpty()) {
      QCOMPARE(core.calls("main_test_if_valid_server"), 0);
    } else {
      QCOMPARE(QString::fromStdString(core.lastArgs("main_test_if_valid_server")),
               QString::fromStdString(nlohmann::ordered_json::array({tested.toStdString(), false}).dump()));
    }
    // The core keeps no proxy without an address.
    QCOMPARE(w.socks(), stored);
    // The setter is called for the empty address too, which clears the store. The recorded
    // arguments hold the number 2 where the password went in, not its text.
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_socks")),
             QString::fromStdString(nlohmann::ordered_json::array({address.trimmed().toStdString(), "ann", 2}).dump()));
  }

  // A refused address stands under the field, the core's text as text, never markup; nothing is
  // stored and the dialog stays. Enter while the test runs starts no second one.
  void aRefusedAddressKeepsTheDialog_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a message key") << "invalid-server-address" << "The server address is not valid.";
    QTest::newRow("markup") << "<img src=http://198.51.100.7/t.png>Refused" << "<img src=http://198.51.100.7/t.png>Refused";
  }
  void aRefusedAddressKeepsTheDialog() {
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    NetworkWindow w;
    QVERIFY(w.start());
    await(setting_page::changeSocks5Proxy(*w.app));
    QTRY_VERIFY(w.proxyDialog());
    w.proxyField("proxy")->setText(QStringLiteral("bad host"));
    // An empty list of posts leaves the address test unanswered, so the dialog stays in its
    // testing state until the answer is posted by hand below.
    core.scriptPosts("main_test_if_valid_server", "[]");
    QVERIFY(w.topHasFocus());
    w.key(Qt::Key_Return);
    QTRY_VERIFY(w.proxyDialog()->findChild<QProgressBar*>(QStringLiteral("proxyProgress"))->isVisible());
    // Enter and the OK button are both tried while the test is pending. The drain then gives a
    // second call the chance to show up before the count.
    w.key(Qt::Key_Return);
    w.proxyDialog()->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    core.drain();
    QCOMPARE(core.calls("main_test_if_valid_server"), 1);
    // Answers on the port that the pending call handed over, as the real reply would.
    core.post(core.lastPort("main_test_if_valid_server"), nlohmann::json::array({0, answer.toStdString()}).dump());
    QTRY_VERIFY(w.proxyDialog()->findChild<QLabel*>(QStringLiteral("proxyError"))->isVisible());
    QCOMPARE(shownText(*w.proxyDialog()->findChild<QLabel*>(QStringLiteral("proxyError"))), shown);
    QVERIFY(!w.proxyDialog()->findChild<QProgressBar*>(QStringLiteral("proxyProgress"))->isVisible());
    QCOMPARE(w.proxyField("proxy")->text(), QStringLiteral("bad host"));
    QCOMPARE(core.calls("main_set_socks"), 0);
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.proxyDialog());
  }

  // Cancel (or Esc) while the new proxy's server is tested leaves the stored proxy as it was, when
  // the test passes afterwards too.
  void cancelDuringTheTestStoresNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Esc") << true;
  }
  void cancelDuringTheTestStoresNothing() {
    QFETCH(bool, escape);
    NetworkWindow w;
    QVERIFY(w.start());
    await(w.bridge().mainSetSocks(QStringLiteral("10.0.0.9:1080"), QStringLiteral("ann"), QStringLiteral("secret")));
    await(setting_page::changeSocks5Proxy(*w.app));
    QTRY_VERIFY(w.proxyDialog());
    w.proxyField("proxy")->setText(QStringLiteral("10.0.0.7:1080"));
    core.scriptPosts("main_test_if_valid_server", "[]");
    QTRY_VERIFY(w.topHasFocus());
    w.proxyDialog()->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    // Cancelling must wait until the test has really started; earlier, it would only show that an
    // idle dialog closes.
    QTRY_COMPARE(core.calls("main_test_if_valid_server"), 1);
    if (escape) w.key(Qt::Key_Escape);
    else w.proxyDialog()->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
    QTRY_VERIFY(!w.proxyDialog());
    // The passing answer arrives after the dialog is gone. Draining lets it be handled before the
    // stores are counted, so a late write would be seen.
    core.post(core.lastPort("main_test_if_valid_server"), js("[0, '']"));
    core.drain();
    QCOMPARE(core.calls("main_set_socks"), 1); // the test's own store above
    QCOMPARE(w.socks(), (QStringList{"10.0.0.9:1080", "ann", "secret"}));
  }

  // The stored proxy fills the dialog; its password cannot be revealed until it is edited.
  void theStoredPasswordStaysHidden() {
    NetworkWindow w;
    QVERIFY(w.start());
    await(w.bridge().mainSetSocks(QStringLiteral("10.0.0.9:1080"), QStringLiteral("ann"), QStringLiteral("secret")));
    await(setting_page::changeSocks5Proxy(*w.app));
    QTRY_VERIFY(w.proxyDialog());
    QCOMPARE(w.proxyField("proxy")->text(), QStringLiteral("10.0.0.9:1080"));
    QCOMPARE(w.proxyField("username")->text(), QStringLiteral("ann"));
    auto* field = w.proxyDialog()->findChild<PasswordWidget*>(QStringLiteral("passwordField"));
    QVERIFY(field);
    // The field holds the real stored text, masked only by its echo mode, so the disabled eye is
    // what keeps it from being shown.
    QCOMPARE(field->controller()->text(), QStringLiteral("secret"));
    QCOMPARE(field->controller()->echoMode(), QLineEdit::Password);
    QVERIFY(!PasswordWidget::TestAccess::eye(*field)->isEnabled());
    // A single typed character counts as an edit and enables the eye.
    QTest::keyClick(field->controller(), Qt::Key_X);
    QVERIFY(PasswordWidget::TestAccess::eye(*field)->isEnabled());
  }

  void otherProxyAnswers_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("an answer of two texts") << "two";
    QTest::newRow("a fixed proxy") << "fixed";
  }
  void otherProxyAnswers() {
    QFETCH(QString, situation);
    NetworkWindow w;
    QVERIFY(w.start());
    // Two texts where three are expected must not fill the dialog in part: the address stays empty
    // rather than showing "a:1", and the dialog can still be used.
    if (situation == QLatin1String("two")) core.scriptPosts("main_get_socks", js("[[0, ['a:1', 'b']]]"));
    else core.scriptSync("main_is_option_fixed", "[true, true]");
    await(setting_page::changeSocks5Proxy(*w.app));
    QTRY_VERIFY(w.proxyDialog());
    const bool fixed = situation == QLatin1String("fixed");
    QCOMPARE(w.proxyField("proxy")->text(), QString());
    QCOMPARE(w.proxyField("proxy")->isEnabled(), !fixed);
    QCOMPARE(w.proxyField("password")->isEnabled(), !fixed);
    QCOMPARE(buttonTexts(w.proxyDialog()), fixed ? QStringList{"Cancel"} : (QStringList{"Cancel", "OK"}));
    if (fixed) {
      // With no OK button, Enter must neither store anything nor close the dialog.
      w.key(Qt::Key_Return);
      core.drain();
      QVERIFY(w.proxyDialog());
      QCOMPARE(core.calls("main_set_socks"), 0);
    }
  }
};

// The test class is declared in a .cpp file, so its moc output has to be included here, after the
// class.
BRISEN_TEST_MAIN(TestNetworkTab)
#include "test_network_tab.moc"

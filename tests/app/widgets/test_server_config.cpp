// The own servers against the stand-in core: the shareable text both ways, the checks and the store
// of setServerConfig (with the logout at a replaced API server on the loopback API server), the
// import of a clipboard text, and the server dialog with its import and export buttons.
#include "widgets/custom_alert_dialog.h"
#include "widgets/server_config.h"
#include "widgets/server_settings_dialog.h"
#include "context/app_context.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/account_window.h"
#include "wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(ServerConfig)

namespace server_config_test {

// The order is ID, relay, API, key, the same as the members of ServerConfig and the slots of the
// field array. Code below pairs them by index, so a new order here must be made everywhere.
const char* const kServerKeys[] = {"custom-rendezvous-server", "relay-server", "api-server", "key"};

// Hidden toasts are skipped, since the label may outlive its display. Tests that compare the whole
// list also require that no other toast is visible at that moment.
QStringList toastTexts(DialogWindow& window) {
  QStringList texts;
  for (QLabel* toast : window.host.findChildren<QLabel*>(QStringLiteral("toast")))
    if (toast->isVisible()) texts << toast->text();
  return texts;
}

// An account window with the servers' store, a set of loose fields for calls made without the
// dialog, and lookups into the dialog when it is open.
struct ServerWindow : AccountWindow {
  QString option(const char* key) { return bridge().mainGetOptionSync(QString::fromLatin1(key)); }
  // Reads back through the bridge, in the order of kServerKeys, so the result compares directly
  // with a list given to store().
  QStringList stored() {
    QStringList out;
    for (const char* key : kServerKeys) out << option(key);
    return out;
  }
  // The list must have four entries. Each write is awaited, so the values are in place when this
  // returns. The writes count as main_set_option calls of the core.
  void store(const QStringList& values) {
    for (int i = 0; i < 4; ++i) await(bridge().mainSetOption(QString::fromLatin1(kServerKeys[i]), values[i]));
  }
  // Four fields as the dialog makes them, owned by the test.
  std::array<std::unique_ptr<QLineEdit>, 4> edits;
  // Creates the fields at the first call and hands out the same ones later, so two imports in one
  // test share their fields. The pointers are borrowed and end with the window.
  ServerConfigControllers controllers() {
    ServerConfigControllers out;
    for (int i = 0; i < 4; ++i) {
      if (!edits[i]) edits[i] = std::make_unique<QLineEdit>();
      out[i] = edits[i].get();
    }
    return out;
  }
  // A field that was never made reads as empty, so this also works before controllers() was
  // called.
  QStringList fieldTexts() const {
    QStringList out;
    for (const auto& edit : edits) out << (edit ? edit->text() : QString());
    return out;
  }
  // Gives null while no server dialog is open, which tests use both to wait for its opening and to
  // see it closed.
  CustomAlertDialog* serverDialog() const {
    for (CustomAlertDialog* frame : dialogs())
      if (frame->objectName() == QLatin1String("serverSettingsDialog")) return frame;
    return nullptr;
  }
  // Null without the dialog or without such a field. Tests dereference the result directly, so
  // they wait for serverDialog() first.
  QLineEdit* field(const char* name) const {
    CustomAlertDialog* frame = serverDialog();
    return frame ? frame->findChild<QLineEdit*>(QLatin1String(name)) : nullptr;
  }
};

} // namespace server_config_test

using namespace server_config_test;

// One core serves all tests, so each test and each data row must start from a reset core and
// emptied options. Qt Test calls init() and cleanup() around every row for that.
class TestServerConfig : public QObject {
  Q_OBJECT
  StandInCore core;

  // Empties the four servers and the login through a short-lived window of its own, so neither
  // servers nor a logged-in user pass from one test to the next. These writes reach the core too,
  // after its reset, so a test counting main_set_option needs its own starting count.
  void clearStores() {
    BridgeWindow bare(core);
    for (const char* key : kServerKeys) await(bare.bridge().mainSetOption(QString::fromLatin1(key), QString()));
    for (const char* key : {"access_token", "user_info"}) await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
  }

private slots:
  void init() {
    core.reset();
    clearStores();
  }
  // Runs after a failed test as well. Pending work gets a moment to finish and widgets waiting in
  // deleteLater() are destroyed before the core is reset under them.
  void cleanup() {
    settleFor(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
    clearStores();
  }

  // ---- the shareable text

  void aRecordOfOneServerHasItsText() {
    // A fixed text, because a round trip alone would still pass if encode and decode changed
    // together, while texts shared earlier could no longer be read. The padding stands at the
    // front.
    QCOMPARE(ServerConfig(QStringLiteral("abc"), {}, {}, {}).encode(),
             QStringLiteral("==QfiIiOikXZrJCLiIiOikGchJCLiIiOikXYsVmciwiIjJWYiojI0N3boJye"));
  }

  // Encode then decode gives the trimmed record back, whatever script its names are in.
  void textsComeBack_data() {
    QTest::addColumn<ServerConfig>("config");
    QTest::addColumn<ServerConfig>("back");
    // Only the outer blanks go: the port stays on the ID server and the equals sign on the key.
    QTest::newRow("ASCII, trimmed") << ServerConfig{" id.example:21116 ", "relay.example", "https://api.example", " k= "}
                                    << ServerConfig{"id.example:21116", "relay.example", "https://api.example", "k="};
    QTest::newRow("empty") << ServerConfig{} << ServerConfig{};
    QTest::newRow("a German name") << ServerConfig{"bücher.example", "", "", ""} << ServerConfig{"bücher.example", "", "", ""};
    QTest::newRow("a Chinese name") << ServerConfig{"中.cn", "中.cn", "", "钥"} << ServerConfig{"中.cn", "中.cn", "", "钥"};
    // Both characters have to be escaped inside a JSON string, so this fails if the text is put
    // together without escaping.
    QTest::newRow("quotes and a backslash") << ServerConfig{"a\"b\\c", "", "", ""} << ServerConfig{"a\"b\\c", "", "", ""};
  }
  void textsComeBack() {
    QFETCH(ServerConfig, config);
    QFETCH(ServerConfig, back);
    const QString text = config.encode();
    const ServerConfig decoded = ServerConfig::decode(text);
    // Compared member by member, so a failure names the one that differs.
    QCOMPARE(decoded.idServer, back.idServer);
    QCOMPARE(decoded.relayServer, back.relayServer);
    QCOMPARE(decoded.apiServer, back.apiServer);
    QCOMPARE(decoded.key, back.key);
  }

  // What decoding takes besides the exact text.
  void decodingIsLenient_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("idServer");
    // Three tildes are the bits of 0x7E7E7E, which as one base64 group split into 31, 39, 57 and
    // 62. Value 62 is where the alphabets differ, '-' in the URL-safe one and '+' in the standard
    // one, so the replacement below has something to change.
    const QString tilde = ServerConfig(QStringLiteral("~~~"), {}, {}, {}).encode();
    QString standard = tilde;
    standard.replace(u'-', u'+').replace(u'_', u'/');
    // The text of aRecordOfOneServerHasItsText without its two leading equals signs.
    QTest::newRow("unpadded") << QStringLiteral("QfiIiOikXZrJCLiIiOikGchJCLiIiOikXYsVmciwiIjJWYiojI0N3boJye") << "abc";
    QTest::newRow("the standard alphabet") << standard << "~~~";
    // Taken as it is, without base64. The members left out read as empty.
    QTest::newRow("a plain JSON object") << R"({"host":"abc"})" << "abc";
    // A null member counts as empty, unlike a number, which makes the import refuse the text.
    QTest::newRow("null members") << R"({"host":"abc","relay":null})" << "abc";
  }
  void decodingIsLenient() {
    QFETCH(QString, text);
    QFETCH(QString, idServer);
    const ServerConfig config = ServerConfig::decode(text);
    QCOMPARE(config.idServer, idServer);
    QCOMPARE(config.relayServer, QString());
    QCOMPARE(config.apiServer, QString());
    QCOMPARE(config.key, QString());
  }

  // Texts that carry no configuration: the import says so and stores nothing.
  void importsOfNoConfiguration_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toast");
    QTest::newRow("a JSON list") << "[1]" << "Invalid server configuration";
    QTest::newRow("no base64") << "!!!" << "Invalid server configuration";
    // Five characters are one group of four and one left over, whose 6 bits are too few for a
    // byte, so no base64 text has this length.
    QTest::newRow("an impossible length") << "QfiIi" << "Invalid server configuration";
    QTest::newRow("a number for the host") << R"({"host":5})" << "Invalid server configuration";
    // An empty record can be decoded, as the "empty" row of textsComeBack shows, but an import
    // insists on an ID server.
    QTest::newRow("an empty host") << R"({"host":""})" << "Invalid server configuration";
    // Blanks alone are treated as an empty clipboard and get their own message.
    QTest::newRow("blanks") << "   " << "Clipboard is empty";
  }
  void importsOfNoConfiguration() {
    QFETCH(QString, text);
    QFETCH(QString, toast);
    ServerWindow w;
    QVERIFY(w.start());
    // A known former server, so that a wrongly stored empty record would show as a change.
    w.store({"old.example", "", "", ""});
    const auto state = std::make_shared<ServerConfigState>();
    importConfig(*w.app, w.global(), w.controllers(), state, text);
    QTRY_COMPARE(toastTexts(w), QStringList{toast});
    settleFor(50); // nothing is stored or checked after the toast
    QCOMPARE(w.stored(), (QStringList{"old.example", "", "", ""}));
    QCOMPARE(w.fieldTexts(), (QStringList{"", "", "", ""}));
    QCOMPARE(core.calls("main_test_if_valid_server"), 0);
  }

  // A good text is checked and stored, the fields show it cleaned; a second import while the first
  // one runs is refused.
  void aGoodImportIsStored() {
    ServerWindow w;
    QVERIFY(w.start());
    // Shared, because the import continues after the call returns. The same state has to go to
    // both calls, as it is what tells the second one that the first is running.
    const auto state = std::make_shared<ServerConfigState>();
    const QString text = ServerConfig(QStringLiteral("10.0.0.5/"), QStringLiteral("r.example"), QStringLiteral("https://a.example"),
                                      QStringLiteral("key1"))
                             .encode();
    const auto imported = importConfig(*w.app, w.global(), w.controllers(), state, text);
    QVERIFY(imported);
    // The returned record is the decoded one, still with its slash. Cleaning shows only in the
    // store and the fields.
    QCOMPARE(imported->idServer, QStringLiteral("10.0.0.5/"));
    // Already set when the call returns, before the event loop runs again, so there is no gap in
    // which a second import could slip in.
    QVERIFY(state->inProgress());
    QVERIFY(!importConfig(*w.app, w.global(), w.controllers(), state, text));
    QTRY_COMPARE(toastTexts(w), QStringList{QStringLiteral("Import server configuration successfully")});
    // The state is free again by the time the success toast is visible.
    QVERIFY(!state->inProgress());
    QCOMPARE(w.stored(), (QStringList{"10.0.0.5", "r.example", "https://a.example", "key1"}));
    QCOMPARE(w.fieldTexts(), (QStringList{"10.0.0.5", "r.example", "https://a.example", "key1"}));
  }

  // ---- checking and storing

  void checksAndCleaning_data() {
    QTest::addColumn<QStringList>("entered"); // ID, relay, API, key
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QStringList>("shown"); // the fields afterwards
    QTest::addColumn<QStringList>("errors"); // ID, relay, API
    QTest::addColumn<int>("asked"); // servers the core was asked about
    QTest::newRow("blanks and one slash go") << QStringList{" 10.0.0.5/ ", "", "", " k "} << true
                                             << QStringList{"10.0.0.5", "", "", "k"} << QStringList{"", "", ""} << 1;
    // Cleaning takes one slash, leaving "r.example/", which the core then refuses. The field shows
    // the cleaned text even though nothing is stored.
    QTest::newRow("of two slashes one goes") << QStringList{"", "r.example//", "", ""} << false
                                             << QStringList{"", "r.example/", "", ""}
                                             << QStringList{"", "The server address is not valid.", ""} << 1;
    // The scheme is checked without the core, hence no server asked.
    QTest::newRow("an API server of another scheme") << QStringList{"", "", "ftp://a", ""} << false << QStringList{"", "", "ftp://a", ""}
                                                     << QStringList{"", "", "API Server: must start with http:// or https://"} << 0;
    QTest::newRow("an API server without a scheme") << QStringList{"", "", "a.example", ""} << false
                                                    << QStringList{"", "", "a.example", ""}
                                                    << QStringList{"", "", "API Server: must start with http:// or https://"} << 0;
    // The API server is in order here, so the one question and the one error both belong to the ID
    // server.
    QTest::newRow("a bad ID server") << QStringList{"bad host", "", "https://a", ""} << false
                                     << QStringList{"bad host", "", "https://a", ""}
                                     << QStringList{"The server address is not valid.", "", ""} << 1;
    // Empty servers are valid and are not asked about. Storing them clears the former ID server,
    // which is how a user gets rid of own servers.
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << true << QStringList{"", "", "", ""} << QStringList{"", "", ""} << 0;
  }
  void checksAndCleaning() {
    QFETCH(QStringList, entered);
    QFETCH(bool, stored);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, errors);
    QFETCH(int, asked);
    ServerWindow w;
    QVERIFY(w.start());
    w.store({"before.example", "", "", ""});
    const auto state = std::make_shared<ServerConfigState>();
    // The answer is false for a refused value. A failing write is reported by an exception
    // instead, see aRefusedWritePutsTheFormerServersBack.
    const bool answer = await(setServerConfig(*w.app, w.global(), w.controllers(), state, ServerConfig{entered[0], entered[1], entered[2], entered[3]}));
    QCOMPARE(answer, stored);
    QCOMPARE(w.fieldTexts(), shown);
    QStringList shownErrors;
    for (const auto& error : state->errors) shownErrors << error();
    QCOMPARE(shownErrors, errors);
    // One refused value keeps all four options as they were, and a success stores exactly what the
    // fields show.
    QCOMPARE(w.stored(), (stored ? shown : QStringList{"before.example", "", "", ""}));
    QCOMPARE(core.calls("main_test_if_valid_server"), asked);
  }

  // A write the core refuses halfway puts the servers written before it back, so the ID server
  // never goes with another relay, API server and key; the import says it failed.
  void aRefusedWritePutsTheFormerServersBack_data() {
    QTest::addColumn<bool>("imported");
    QTest::newRow("from the dialog") << false;
    QTest::newRow("from the clipboard") << true;
  }
  void aRefusedWritePutsTheFormerServersBack() {
    QFETCH(bool, imported);
    ServerWindow w;
    QVERIFY(w.start());
    w.store({"old.example", "old-relay.example", "https://old.example", "oldkey"});
    // Taken after store(), whose four writes would otherwise be counted below.
    const int before = int(core.calls("main_set_option"));
    // The ID server's write goes through (as if stored), the relay server's is refused.
    core.scriptPosts("main_set_option", js("[[0, null]]"));
    // The two scripted answers are used up by the first two writes, so the writes that put the
    // servers back get the core's ordinary answer.
    core.scriptPosts("main_set_option", js("[[1, 'E_IO', 'disk full', null]]"));
    const auto state = std::make_shared<ServerConfigState>();
    const ServerConfig config{"new.example", "new-relay.example", "https://new.example", "newkey"};
    if (imported) {
      QVERIFY(importConfig(*w.app, w.global(), w.controllers(), state, config.encode()));
      QTRY_COMPARE(toastTexts(w), QStringList{QStringLiteral("Failed")});
    } else {
      // Called directly, setServerConfig passes the core's error on to its caller through await(),
      // whereas importConfig turns it into the "Failed" toast.
      bool thrown = false;
      try {
        await(setServerConfig(*w.app, w.global(), std::nullopt, state, config));
      } catch (const std::exception&) {
        thrown = true;
      }
      QVERIFY(thrown);
    }
    QCOMPARE(w.stored(), (QStringList{"old.example", "old-relay.example", "https://old.example", "oldkey"}));
    // Two writes, then the relay and ID servers put back, the ID server last.
    QCOMPARE(core.calls("main_set_option") - before, 4);
    // The four calls are the ID server, the refused relay server, the former relay server and the
    // former ID server; the API server and key are never reached. Both sides are parsed so that
    // spacing does not matter.
    QCOMPARE(nlohmann::ordered_json::parse(core.lastArgs("main_set_option")),
             nlohmann::ordered_json::parse(R"(["custom-rendezvous-server", "old.example"])"));
  }

  // A new API server logs a logged-in user out at the former one; from an empty one, or logged out,
  // nobody is told.
  void aReplacedApiServerHearsTheLogout_data() {
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("oldEmpty");
    QTest::addColumn<bool>("sameServer");
    QTest::addColumn<int>("logouts");
    QTest::newRow("logged in, another server") << true << false << false << 1;
    QTest::newRow("logged in, the same server") << true << false << true << 0;
    QTest::newRow("logged out") << false << false << false << 0;
    // The user is logged in here, so it is the empty former server alone that prevents the
    // request.
    QTest::newRow("from an empty server") << true << true << false << 0;
  }
  void aReplacedApiServerHearsTheLogout() {
    QFETCH(bool, loggedIn);
    QFETCH(bool, oldEmpty);
    QFETCH(bool, sameServer);
    QFETCH(int, logouts);
    loopback::ApiServer server;
    QVERIFY(server.isListening());
    ServerWindow w;
    QVERIFY(w.startWith(server));
    if (loggedIn) {
      // Logged in means both the stored token and the user name in the model.
      await(w.bridge().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok")));
      w.user().userName.set(QStringLiteral("ann"));
    }
    // Replaces one answer about the current API server, while the window itself still runs against
    // the loopback server.
    if (oldEmpty) core.scriptPosts("main_get_api_server", js("[[0, '']]"));
    // The new address only has to pass the scheme check and be stored. The logout is expected at
    // the loopback server, which is the former one.
    const QString next = sameServer ? server.url(QString()) : QStringLiteral("http://127.0.0.1:9");
    const auto state = std::make_shared<ServerConfigState>();
    QVERIFY(await(setServerConfig(*w.app, w.global(), std::nullopt, state, ServerConfig{{}, {}, next, {}})));
    QCOMPARE(w.option("api-server"), next);
    // Polled only when a logout is expected, since waiting for zero would succeed at once. The
    // check after the settling time covers the zero rows and a logout sent twice.
    if (logouts) QTRY_COMPARE(server.requestsTo(QStringLiteral("/api/logout")).size(), logouts);
    settleFor(100); // no (further) logout follows
    QCOMPARE(server.requestsTo(QStringLiteral("/api/logout")).size(), logouts);
    // The logout clears the local user as well as telling the server.
    if (logouts) QTRY_VERIFY(w.user().userName().isEmpty());
  }

  // ---- the dialog

  void theDialogShowsTheStoredServers() {
    ServerWindow w;
    QVERIFY(w.start());
    w.store({"id.example", "relay.example", "https://api.example", "k"});
    await(showServerSettings(*w.app, w.global(), w.manager()));
    QTRY_VERIFY(w.serverDialog());
    QCOMPARE(w.field("idServer")->text(), QStringLiteral("id.example"));
    QCOMPARE(w.field("relayServer")->text(), QStringLiteral("relay.example"));
    QCOMPARE(w.field("apiServer")->text(), QStringLiteral("https://api.example"));
    QCOMPARE(w.field("key")->text(), QStringLiteral("k"));
    // The dialog puts the cursor in its first field. Focus arrives with a later event, so it is
    // polled for.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.field("idServer")));
    // Enter and Esc leave it alone.
    w.key(Qt::Key_Return);
    w.key(Qt::Key_Escape);
    settleFor(50); // neither closes the dialog or checks a server
    QVERIFY(w.serverDialog());
    QCOMPARE(core.calls("main_test_if_valid_server"), 0);
  }

  // Options that are no texts open the dialog empty, with the reason in the log.
  void unreadableOptionsOpenItEmpty_data() {
    QTest::addColumn<QString>("options");
    // The relay server is readable here, yet its field stays empty too: one bad member discards
    // the whole record instead of showing half of it.
    QTest::newRow("a number") << R"({"custom-rendezvous-server": 5, "relay-server": "r"})";
    QTest::newRow("no JSON") << "{";
  }
  void unreadableOptionsOpenItEmpty() {
    QFETCH(QString, options);
    ServerWindow w;
    QVERIFY(w.start());
    // Has to exist before the dialog opens, because the message is logged while the options are
    // read.
    MessageLog log;
    // The options travel as one JSON text inside the JSON answer. Letting dump() build the answer
    // escapes the quotes in them.
    core.scriptPosts("main_get_options", nlohmann::ordered_json::array({{0, options.toStdString()}}).dump());
    await(showServerSettings(*w.app, w.global(), w.manager()));
    QTRY_VERIFY(w.serverDialog());
    for (const char* name : {"idServer", "relayServer", "apiServer", "key"}) QCOMPARE(w.field(name)->text(), QString());
    QCOMPARE(log.count(QStringLiteral("Invalid server config: ")), 1);
  }

  // OK stores and closes with "Successful"; a refused value keeps the dialog with its error under
  // the field and "Failed". While a submission runs, OK and import do nothing.
  void okChecksAndStores() {
    ServerWindow w;
    QVERIFY(w.start());
    await(showServerSettings(*w.app, w.global(), w.manager()));
    QTRY_VERIFY(w.serverDialog());
    // Refused on its scheme, without a question to the core, so the later count of one check
    // belongs to the second submission alone.
    w.field("apiServer")->setText(QStringLiteral("ftp://a"));
    QAbstractButton* ok = w.serverDialog()->findChild<QAbstractButton*>(QStringLiteral("okButton"));
    ok->click();
    QTRY_COMPARE(toastTexts(w), QStringList{QStringLiteral("Failed")});
    QLabel* apiError = w.serverDialog()->findChild<QLabel*>(QStringLiteral("error:apiServer"));
    QVERIFY(apiError->isVisible());
    QCOMPARE(apiError->text(), QStringLiteral("API Server: must start with http:// or https://"));
    QCOMPARE(w.option("api-server"), QString());

    w.field("apiServer")->setText(QStringLiteral("https://a.example/"));
    w.field("idServer")->setText(QStringLiteral(" 10.0.0.5 "));
    // The core answers the ID server's check only when told: the submission waits meanwhile.
    core.scriptPosts("main_test_if_valid_server", "[]");
    ok->click();
    QTRY_VERIFY(w.serverDialog()->findChild<QProgressBar*>(QStringLiteral("serverDialogProgress"))->isVisible());
    ok->click();
    // A text that would import without trouble, so only the running submission can keep the import
    // from starting.
    QApplication::clipboard()->setText(ServerConfig(QStringLiteral("other.example"), {}, {}, {}).encode());
    w.serverDialog()->findChild<QToolButton*>(QStringLiteral("importServerConfig"))->click();
    settleFor(50); // neither the second OK nor the import starts a second check
    QCOMPARE(core.calls("main_test_if_valid_server"), 1);
    // Answers the port of the waiting check, which lets the submission go on to store and close
    // the dialog.
    core.post(core.lastPort("main_test_if_valid_server"), js("[0, '']"));
    QTRY_VERIFY(!w.serverDialog());
    QVERIFY(toastTexts(w).contains(QStringLiteral("Successful")));
    // The blanks around the ID server and the slash after the API server are gone.
    QCOMPARE(w.stored(), (QStringList{"10.0.0.5", "", "https://a.example", ""}));
  }

  // An error under a field goes as soon as that field is edited; the other fields keep theirs.
  void anEditedFieldLosesItsError() {
    ServerWindow w;
    QVERIFY(w.start());
    await(showServerSettings(*w.app, w.global(), w.manager()));
    QTRY_VERIFY(w.serverDialog());
    w.field("idServer")->setText(QStringLiteral("bad.example"));
    // The name itself looks fine; the scripted answer alone makes the check fail and puts an error
    // under the ID field.
    core.scriptPosts("main_test_if_valid_server", js("[[0, 'invalid_id']]"));
    QAbstractButton* ok = w.serverDialog()->findChild<QAbstractButton*>(QStringLiteral("okButton"));
    ok->click();
    QTRY_COMPARE(toastTexts(w), QStringList{QStringLiteral("Failed")});
    QLabel* idError = w.serverDialog()->findChild<QLabel*>(QStringLiteral("error:idServer"));
    QVERIFY(idError->isVisible());
    // Editing the relay field must not touch the error of the ID field.
    w.field("relayServer")->setText(QStringLiteral("relay.example"));
    QVERIFY(idError->isVisible());
    w.field("idServer")->setText(QStringLiteral("good.example"));
    // Checked without waiting: the error goes within the setText() call, and its text is emptied
    // along with it.
    QVERIFY(!idError->isVisible());
    QCOMPARE(idError->text(), QString());
  }

  // Export copies the fields' text unchecked, even when all are empty; import fills the fields.
  void exportAndImportThroughTheClipboard() {
    ServerWindow w;
    QVERIFY(w.start());
    await(showServerSettings(*w.app, w.global(), w.manager()));
    QTRY_VERIFY(w.serverDialog());
    w.serverDialog()->findChild<QToolButton*>(QStringLiteral("exportServerConfig"))->click();
    // Four empty fields still give a text that decodes, even though an import would refuse it for
    // want of an ID server.
    QCOMPARE(ServerConfig::decode(QApplication::clipboard()->text()), ServerConfig());
    // Looks for one toast among those visible, as toasts of several steps may overlap in this
    // test.
    QTRY_VERIFY(toastTexts(w).contains(QStringLiteral("Export server configuration successfully")));
    w.field("idServer")->setText(QStringLiteral(" 10.0.0.7 "));
    w.field("key")->setText(QStringLiteral("k"));
    w.serverDialog()->findChild<QToolButton*>(QStringLiteral("exportServerConfig"))->click();
    const QString text = QApplication::clipboard()->text();
    // The fields keep their blanks, and the exported text comes back trimmed.
    QCOMPARE(ServerConfig::decode(text), (ServerConfig{"10.0.0.7", "", "", "k"}));
    QCOMPARE(core.calls("main_test_if_valid_server"), 0);

    // Emptied so that the values found afterwards can only come from the clipboard, which still
    // holds the second export.
    w.field("idServer")->clear();
    w.field("key")->clear();
    w.serverDialog()->findChild<QToolButton*>(QStringLiteral("importServerConfig"))->click();
    QTRY_VERIFY(toastTexts(w).contains(QStringLiteral("Import server configuration successfully")));
    QCOMPARE(w.field("idServer")->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(w.field("key")->text(), QStringLiteral("k"));
    QVERIFY(w.serverDialog()); // the dialog stays
    // The import has stored the server by itself, without a click on OK.
    QCOMPARE(w.option("custom-rendezvous-server"), QStringLiteral("10.0.0.7"));
  }

};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included after
// it.
BRISEN_TEST_MAIN(TestServerConfig)
#include "test_server_config.moc"

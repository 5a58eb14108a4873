// The stand-in core's own C interface beside the operations: the list allocators, the frame
// export, the records it frees, and what it keeps of each call's arguments.

#include "bridge_fixture.h"
#include "test_main.h"

#include <dlfcn.h>

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <functional>

// Runs one operation through the bridge until the core has answered it.
using CoreCall = std::function<void(TavrisolImpl&)>;

// Calls the exports both raw, through dlsym with hand-written function types, and through the
// bridge of a BridgeWindow. Either way the test then reads lastArgs, calls or counter from the one
// shared core, after waitIdle where the operation answers later.
class TestStandInCore : public QObject {
  Q_OBJECT

  StandInCore core;

  // The cast is unchecked: F must match the exported function's real signature. A missing symbol
  // gives a null pointer, which the callers test where they need to.
  template <class F> F fn(const char* name) { return reinterpret_cast<F>(dlsym(core.handle(), name)); }

private slots:
  // Qt Test runs this before each test function and again before each data row, so counts such as
  // calls(name) == 1 and the freed counters do not add up across them.
  void init() { core.reset(); }

  void allocatorsGiveRecordsOfTheAskedSize() {
    auto newBytes = fn<wire_new_uint_8_list_fn>("new_uint_8_list_0");
    auto newTexts = fn<wire_new_StringList_fn>("new_StringList_0");
    auto newInts = fn<wire_new_int_32_list_fn>("new_int_32_list_0");
    QVERIFY(newBytes && newTexts && newInts);
    // The counts are signed, so the refusal shows as a null record that a caller can test for.
    QCOMPARE(newBytes(-1), nullptr); // a negative count is refused, not allocated
    QCOMPARE(newInts(-5), nullptr);

    // Records handed to an operation belong to the core, which frees them (and every element).
    wire_StringList* texts = newTexts(2);
    QVERIFY(texts && texts->len == 2 && texts->ptr);
    for (int i = 0; i < 2; ++i) {
      // An element is itself a byte list of length 1, with no terminator: i = 0 stores 'a' and i =
      // 1 stores 'b', which the core must report as ['a','b'].
      texts->ptr[i] = newBytes(1);
      texts->ptr[i]->ptr[0] = static_cast<uint8_t>('a' + i);
    }
    wire_int_32_list* ints = newInts(3);
    QVERIFY(ints && ints->len == 3);
    // The elements are written as int32_t just below, so the address must be a multiple of that
    // type's alignment.
    QCOMPARE(reinterpret_cast<uintptr_t>(ints->ptr) % alignof(int32_t), uintptr_t(0));
    ints->ptr[0] = 1;
    // A negative value and the largest one show that sign and full width survive into the recorded
    // arguments, where INT32_MAX reads 2147483647.
    ints->ptr[1] = -1;
    ints->ptr[2] = INT32_MAX;
    // Both operations get their answer scripted before they are called, so the calls below need no
    // real session or peer.
    core.scriptPosts("query_onlines", "[]");
    core.scriptPosts("session_switch_display", "[]");
    using QueryFn = void (*)(int64_t, wire_StringList*);
    using SwitchFn = void (*)(int64_t, bool, wire_uint_8_list*, wire_int_32_list*);
    fn<QueryFn>("wire_query_onlines")(0, texts); // port 0: nobody listens, the answer is dropped
    fn<SwitchFn>("wire_session_switch_display")(0, true, newBytes(0), ints);
    // The operations work after the call has returned. Reading the arguments or the freed counters
    // before the core is idle would race with it.
    core.waitIdle();
    QCOMPARE(QString::fromStdString(core.lastArgs("query_onlines")), QString::fromStdString(js("[['a','b']]")));
    QCOMPARE(QString::fromStdString(core.lastArgs("session_switch_display")),
             QString::fromStdString(js("[true,{'u8':[]},{'i32':[1,-1,2147483647]}]")));
    // Three byte lists: the two elements of texts and the empty one from newBytes(0). The records
    // must not be touched here any more, since the core has freed them.
    QCOMPARE(core.counter("freed_uint_8_list"), 3);
    QCOMPARE(core.counter("freed_StringList"), 1);
    QCOMPARE(core.counter("freed_int_32_list"), 1);
  }

  void nullRecordsAreNoCrash() {
    using OptionFn = WireSyncReturn (*)(wire_uint_8_list*);
    auto freeResult = fn<wire_free_sync_return_fn>("free_WireSyncReturn");
    core.scriptDefault("main_get_option_sync");
    // The null argument must come back as a result all the same, and be recorded as JSON null
    // rather than as an empty text.
    WireSyncReturn result = fn<OptionFn>("wire_main_get_option_sync")(nullptr);
    QVERIFY(result);
    // The result of a sync call belongs to the caller, who hands it back through the core's own
    // free function.
    freeResult(result);
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_option_sync")), QStringLiteral("[null]"));
    // Freeing null must do nothing, as with free().
    freeResult(nullptr);
  }

  // The last arguments are readable by anyone holding the library: a password, PIN, one-time code
  // or token is kept as its length in bytes, and every other argument as it came.
  void secretsAreKeptAsTheirLengthOnly_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<CoreCall>("call");
    QTest::addColumn<QString>("expectedArgs");
    QTest::addColumn<QStringList>("secrets");
    // Puts the columns in the order declared above and converts the texts. The call is stored as a
    // CoreCall, so rows with different lambdas share one column type.
    const auto row = [](const char* name, const char* op, CoreCall call, const std::string& args, QStringList secrets) {
      QTest::newRow(name) << QString::fromLatin1(op) << call << QString::fromStdString(args) << secrets;
    };
    const std::string sid = sessionIdJson();
    row("permanent password", "main_set_permanent_password_with_result",
        [](TavrisolImpl& b) { (void)await(b.mainSetPermanentPasswordWithResult(QStringLiteral("hunter22"))); }, "[8]",
        {"hunter22"});
    // A sync operation returns its value directly, so there is nothing to await; the four digits
    // are recorded as 4.
    row("unlock PIN, a sync call", "main_set_unlock_pin",
        [](TavrisolImpl& b) { (void)b.mainSetUnlockPin(QStringLiteral("4321")); }, "[4]", {"4321"});
    // Only the third argument is replaced: s3cr3t! has 7 bytes, while the address and the user
    // name stay readable.
    row("proxy password beside its user", "main_set_socks",
        [](TavrisolImpl& b) {
          await(b.mainSetSocks(QStringLiteral("127.0.0.1:1080"), QStringLiteral("ann"), QStringLiteral("s3cr3t!")));
        },
        js("['127.0.0.1:1080','ann',7]"), {"s3cr3t!"});
    row("two-factor code", "main_verify2fa", [](TavrisolImpl& b) { (void)await(b.mainVerify2Fa(QStringLiteral("123456"))); },
        "[6]", {"123456"});
    row("bot token", "main_verify_bot", [](TavrisolImpl& b) { (void)await(b.mainVerifyBot(QStringLiteral("tok-abc"))); },
        "[7]", {"tok-abc"});
    // Two secrets in one call are measured separately: os-pass gives 7 and peer-pass gives 9.
    row("both passwords of a login", "session_login",
        [](TavrisolImpl& b) {
          await(b.sessionLogin(kSessionId, QStringLiteral("ann"), QStringLiteral("os-pass"),
                               QStringLiteral("peer-pass"), true));
        },
        "[" + sid + js(",'ann',7,9,true]"), {"os-pass", "peer-pass"});
    row("session two-factor code", "session_send2fa",
        [](TavrisolImpl& b) { await(b.sessionSend2Fa(kSessionId, QStringLiteral("654321"), true)); },
        "[" + sid + ",6,true]", {"654321"});
    row("elevation password", "session_elevate_with_logon",
        [](TavrisolImpl& b) {
          await(b.sessionElevateWithLogon(kSessionId, QStringLiteral("admin"), QStringLiteral("adm1n-pw")));
        },
        "[" + sid + js(",'admin',8]"), {"adm1n-pw"});
    // Here the option's name decides, not the operation: under rdp_password the value becomes 8,
    // and in the next row the same operation keeps 'ann' because the name is rdp_username.
    row("a peer's RDP password", "main_set_peer_option",
        [](TavrisolImpl& b) {
          await(b.mainSetPeerOption(QStringLiteral("100200300"), QStringLiteral("rdp_password"), QStringLiteral("Rdp-Pw-1")));
        },
        js("['100200300','rdp_password',8]"), {"Rdp-Pw-1"});
    row("another peer option is no secret", "main_set_peer_option",
        [](TavrisolImpl& b) {
          await(b.mainSetPeerOption(QStringLiteral("100200300"), QStringLiteral("rdp_username"), QStringLiteral("ann")));
        },
        js("['100200300','rdp_username','ann']"), {});
    row("the value of an OS password input", "session_input_os_password",
        [](TavrisolImpl& b) { await(b.sessionInputOsPassword(kSessionId, QStringLiteral("secret"))); },
        "[" + sid + ",6]", {"secret"});
    // pw-1 is recorded as 4 and conn-token as 10; the peer id and the flags between them keep
    // their values and places.
    row("password and token of a new session", "session_add_sync",
        [](TavrisolImpl& b) {
          (void)b.sessionAddSync(kSessionId, QStringLiteral("100200300"), false, false, false, false, false, {}, false,
                                 QStringLiteral("pw-1"), true, QStringLiteral("conn-token"), {});
        },
        "[" + sid + js(",'100200300',false,false,false,false,false,'',false,4,true,10,'']"), {"pw-1", "conn-token"});
    // An empty password is a text of length 0, but a token of std::nullopt is recorded as null, so
    // "not given" can be told from "empty".
    row("a token not given stays none", "session_add_sync",
        [](TavrisolImpl& b) {
          (void)b.sessionAddSync(kSessionId, QStringLiteral("100200300"), false, false, false, false, false, {}, false,
                                 {}, false, std::nullopt, {});
        },
        "[" + sid + js(",'100200300',false,false,false,false,false,'',false,0,false,null,'']"), {});
    // The caller passes only 'get'; the recorded list has the option's name in front of it.
    // Neither may be turned into a length, although the name contains "token".
    row("an action named like a token is no secret", "main_handle_wayland_screencast_restore_token",
        [](TavrisolImpl& b) { (void)await(b.mainHandleWaylandScreencastRestoreToken(QStringLiteral("get"))); },
        js("['wayland-restore-token','get']"), {});
  }
  void secretsAreKeptAsTheirLengthOnly() {
    QFETCH(QString, op);
    QFETCH(CoreCall, call);
    QFETCH(QString, expectedArgs);
    QFETCH(QStringList, secrets);
    const QByteArray name = op.toLatin1();
    BridgeWindow window(core);
    core.scriptDefault(name.constData()); // the call is recorded; nothing is stored
    call(window.bridge());
    core.waitIdle();
    QCOMPARE(core.calls(name.constData()), 1);
    const QString args = QString::fromStdString(core.lastArgs(name.constData()));
    // Searching for the secrets comes before the exact comparison, so a leak fails with the
    // complete argument list as its message.
    for (const QString& secret : secrets) QVERIFY2(!args.contains(secret), qPrintable(args));
    QCOMPARE(args, expectedArgs);
  }

  // A peer's RDP password is kept with the core's secrets: never in the peers' file or the peer's
  // configuration, and gone with the peer.
  void rdpPasswordStaysWithTheSecrets() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    const QString id = QStringLiteral("555000111");
    // The port goes through the same operation as the password and serves as the control: it must
    // turn up in the file that the password must stay out of.
    await(bridge.mainSetPeerOption(id, QStringLiteral("rdp_port"), QStringLiteral("3390")));
    await(bridge.mainSetPeerOption(id, QStringLiteral("rdp_password"), QStringLiteral("Rdp-Pw-1")));
    // The password must still be readable through both the awaited and the sync getter, so keeping
    // it out of the file must not lose it.
    QCOMPARE(await(bridge.mainGetPeerOption(id, QStringLiteral("rdp_password"))), QStringLiteral("Rdp-Pw-1"));
    QCOMPARE(bridge.mainGetPeerOptionSync(id, QStringLiteral("rdp_password")), QStringLiteral("Rdp-Pw-1"));
    // Looks where the core is expected to write: the directory from the environment if set, else
    // BrisenDesk under the generic configuration location. If the two disagree, opening the file
    // fails the test.
    QString dir = qEnvironmentVariable("BRISENDESK_CONFIG_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/BrisenDesk");
    QFile peers(dir + QStringLiteral("/peers.json"));
    QVERIFY(peers.open(QIODevice::ReadOnly));
    const QByteArray stored = peers.readAll();
    // Without this check an empty or wrong file would pass the next one, as it would not contain
    // the password either.
    QVERIFY(stored.contains("3390"));
    QVERIFY(!stored.contains("Rdp-Pw-1"));
    QVERIFY(!bridge.mainGetPeerSync(id).contains(QStringLiteral("Rdp-Pw-1")));
    // Removing the peer must remove its secret too; otherwise a peer added later under the same id
    // would inherit the password.
    await(bridge.mainRemovePeer(id));
    QCOMPARE(await(bridge.mainGetPeerOption(id, QStringLiteral("rdp_password"))), QString());
  }

  void frameExport() {
    auto getRgba = fn<wire_session_get_rgba_fn>("session_get_rgba");
    QVERIFY(getRgba);
    const char* session = "6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f";
    QCOMPARE(getRgba(session, 0), nullptr); // no frame yet
    QCOMPARE(getRgba(nullptr, 0), nullptr);
    // The length is given explicitly, so the frame is exactly these four bytes and its valid
    // indexes are 0 to 3.
    core.putFrame(session, 1, std::string("\x10\x20\x30\x40", 4));
    uint8_t* frame = getRgba(session, 1);
    QVERIFY(frame);
    QCOMPARE(frame[0], uint8_t(0x10));
    QCOMPARE(frame[3], uint8_t(0x40));
    // A frame is found by session and display together: the right session with display 0 gives
    // null, and so does display 1 with an unknown session.
    QCOMPARE(getRgba(session, 0), nullptr);
    QCOMPARE(getRgba("00000000-0000-0000-0000-000000000000", 1), nullptr);
  }
};

BRISEN_TEST_MAIN(TestStandInCore)
#include "test_stand_in_core.moc"

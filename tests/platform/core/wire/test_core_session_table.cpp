// The session family of the operation table: exactly these operations, each with its call kind,
// result type and arguments in C order (the constants the typed methods put in, where they go),
// every typed method reaching the stand-in core's handler and answering, and the constants
// arriving in their places.

#include "bridge_fixture.h"
#include "tavrisol_test_session.h"

#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <map>
#include <sstream>

namespace {

// symbol, kind, result, then each C parameter after the port as name:Tag, or name:Tag=constant for
// the ones the typed method puts in itself (constants in single quotes).
constexpr const char* kExpected = R"(
session_add_existed_sync sync String id:String sessionId:Uuid displays:I32List isViewCamera:Bool
session_add_sync sync String sessionId:Uuid id:String isFileTransfer:Bool isViewCamera:Bool isPortForward:Bool isRdp:Bool isTerminal:Bool switchUuid:String forceRelay:Bool password:String isSharedPassword:Bool connToken:OptString loginMethod:String
session_close async Void sessionId:Uuid
session_get_common_sync sync OptString sessionId:Uuid key:String param:String=''
session_get_conn_session_id sync String sessionId:Uuid
session_get_conn_token sync OptString sessionId:Uuid
session_get_enable_trusted_devices sync Bool sessionId:Uuid
session_get_option async OptString sessionId:Uuid arg:String
session_get_peer_option async String sessionId:Uuid name:String
session_get_platform async String sessionId:Uuid isRemote:Bool
session_get_remember async OptBool sessionId:Uuid
session_get_toggle_option async OptBool sessionId:Uuid arg:String
session_get_toggle_option_sync sync Bool sessionId:Uuid arg:String
session_get_ui_option async OptString sessionId:Uuid k:String='custom_scale_percent'
session_is_multi_ui_session sync Bool sessionId:Uuid
session_login async Void sessionId:Uuid osUsername:String osPassword:String password:String remember:Bool
session_peer_option async Void sessionId:Uuid name:String value:String
session_reconnect async Void sessionId:Uuid forceRelay:Bool
session_send2fa async Void sessionId:Uuid code:String trustThisDevice:Bool
session_set_common async Void sessionId:Uuid key:String='continue-insecure-connection' value:String
session_set_ui_option async Void sessionId:Uuid k:String v:String
session_start stream EventToUI sessionId:Uuid id:String
session_start_with_displays stream EventToUI sessionId:Uuid id:String displays:I32List
session_toggle_option async Void sessionId:Uuid value:String
session_alternative_codecs async String sessionId:Uuid
session_change_prefer_codec async Void sessionId:Uuid
session_change_resolution async Void sessionId:Uuid display:I32 width:I32 height:I32
session_get_cursor_shape async OptCursorShape sessionId:Uuid id:String
session_get_custom_image_quality async OptI32List sessionId:Uuid
session_get_displays_as_individual_windows sync OptString sessionId:Uuid
session_get_edge_scroll_edge_thickness async OptI32 sessionId:Uuid
session_get_image_quality async OptString sessionId:Uuid
session_get_is_recording sync Bool sessionId:Uuid
session_get_rgba_size sync Usize sessionId:Uuid display:Usize
session_get_scroll_style async OptString sessionId:Uuid
session_get_use_all_my_displays_for_the_remote_session sync OptString sessionId:Uuid
session_get_view_style async OptString sessionId:Uuid
session_handle_screenshot async String sessionId:Uuid action:String
session_next_rgba sync Void sessionId:Uuid display:Usize
session_on_waiting_for_image_dialog_show async Void sessionId:Uuid
session_record_screen async Void sessionId:Uuid start:Bool
session_refresh async Void sessionId:Uuid display:Usize
session_register_gpu_texture sync Void sessionId:Uuid display:Usize ptr:Usize
session_register_pixelbuffer_texture sync Void sessionId:Uuid display:Usize ptr:Usize
session_request_new_display_init_msgs async Void sessionId:Uuid display:Usize
session_set_custom_fps async Void sessionId:Uuid fps:I32
session_set_custom_image_quality async Void sessionId:Uuid value:I32
session_set_displays_as_individual_windows async Void sessionId:Uuid value:String
session_set_edge_scroll_edge_thickness async Void sessionId:Uuid value:I32
session_set_image_quality async Void sessionId:Uuid value:String
session_set_scroll_style async Void sessionId:Uuid value:String
session_set_size async Void sessionId:Uuid display:Usize width:Usize height:Usize
session_set_use_all_my_displays_for_the_remote_session async Void sessionId:Uuid value:String
session_set_view_style async Void sessionId:Uuid value:String
session_switch_display async Void isDesktop:Bool=true sessionId:Uuid value:I32List
session_take_screenshot async Void sessionId:Uuid display:Usize
session_toggle_privacy_mode async Void sessionId:Uuid implKey:String on:Bool
session_toggle_virtual_display async Void sessionId:Uuid index:I32 on:Bool
session_ctrl_alt_del async Void sessionId:Uuid
session_elevate_direct async Void sessionId:Uuid
session_elevate_with_logon async Void sessionId:Uuid username:String password:String
session_enter_or_leave sync Void sessionId:Uuid enter:Bool
session_get_keyboard_mode async OptString sessionId:Uuid
session_get_reverse_mouse_wheel_sync sync OptString sessionId:Uuid
session_get_trackpad_speed async OptI32 sessionId:Uuid
session_handle_toolkit_key_event async Void sessionId:Uuid character:String usbHid:I32 lockModes:I32 downOrUp:Bool
session_handle_toolkit_raw_key_event async Void sessionId:Uuid name:String platformCode:I32 positionCode:I32 lockModes:I32 downOrUp:Bool
session_input_key async Void sessionId:Uuid name:String down:Bool press:Bool alt:Bool ctrl:Bool shift:Bool command:Bool
session_input_os_password async Void sessionId:Uuid value:String
session_input_string async Void sessionId:Uuid value:String
session_is_keyboard_mode_supported sync Bool sessionId:Uuid mode:String
session_lock_screen async Void sessionId:Uuid
session_restart_remote_device async Void sessionId:Uuid
session_send_mouse async Void sessionId:Uuid msg:String
session_send_pointer async Void sessionId:Uuid msg:String
session_send_selected_session_id async Void sessionId:Uuid sid:String
session_set_keyboard_mode async Void sessionId:Uuid value:String
session_set_reverse_mouse_wheel async Void sessionId:Uuid value:String
session_set_trackpad_speed async Void sessionId:Uuid value:I32
session_switch_sides async Void sessionId:Uuid
session_add_job async Void sessionId:Uuid actId:I32 path:String to:String fileNum:I32 includeHidden:Bool isRemote:Bool
session_cancel_job async Void sessionId:Uuid actId:I32
session_create_dir async Void sessionId:Uuid actId:I32 path:String isRemote:Bool
session_read_dir_to_remove_recursive async Void sessionId:Uuid actId:I32 path:String isRemote:Bool showHidden:Bool=true
session_read_local_dir_sync async String sessionId:Uuid path:String showHidden:Bool
session_read_local_empty_dirs_recursive_sync async String sessionId:Uuid path:String includeHidden:Bool
session_read_remote_dir async Void sessionId:Uuid path:String includeHidden:Bool
session_read_remote_empty_dirs_recursive_sync async Void sessionId:Uuid path:String includeHidden:Bool
session_remove_all_empty_dirs async Void sessionId:Uuid actId:I32 path:String isRemote:Bool
session_remove_file async Void sessionId:Uuid actId:I32 path:String fileNum:I32 isRemote:Bool
session_rename_file async Void sessionId:Uuid actId:I32 path:String newName:String isRemote:Bool
session_resume_job async Void sessionId:Uuid actId:I32 isRemote:Bool
session_send_files async Void sessionId:Uuid actId:I32 path:String to:String fileNum:I32=0 includeHidden:Bool isRemote:Bool isDir:Bool
session_set_confirm_override_file async Void sessionId:Uuid actId:I32 fileNum:I32 needOverride:Bool remember:Bool isUpload:Bool
session_add_port_forward async Void sessionId:Uuid localPort:I32 remoteHost:String remotePort:I32
session_close_terminal async Void sessionId:Uuid terminalId:I32
session_close_voice_call async Void sessionId:Uuid
session_get_audit_guid sync String sessionId:Uuid
session_get_audit_server_sync sync String sessionId:Uuid typ:String
session_get_last_audit_note sync String sessionId:Uuid
session_new_rdp async Void sessionId:Uuid
session_open_terminal async Void sessionId:Uuid terminalId:I32 rows:U32 cols:U32
session_printer_response async Void sessionId:Uuid id:I32 path:String printerName:String
session_remove_port_forward async Void sessionId:Uuid localPort:I32
session_request_voice_call async Void sessionId:Uuid
session_resize_terminal async Void sessionId:Uuid terminalId:I32 rows:U32 cols:U32
session_send_chat async Void sessionId:Uuid text:String
session_send_note async Void sessionId:Uuid note:String
session_send_terminal_input async Void sessionId:Uuid terminalId:I32 data:String
session_set_audit_guid async Void sessionId:Uuid guid:String
)";

// Turns kExpected into a map from symbol to its whole line, the same shape tableRows() builds, so
// that the two can be compared row by row as text.
std::map<std::string, std::string> expectedRows() {
  std::map<std::string, std::string> rows;
  std::istringstream in(kExpected);
  std::string line;
  while (std::getline(in, line)) {
    // The raw string opens with a line break, so the first line read is empty and would otherwise
    // become a row under an empty name.
    if (line.empty()) continue;
    // The table's string constants are spelled by the preprocessor with their double quotes, so
    // param:String='' has to become param:String="" before the texts can match.
    for (auto& c : line)
      if (c == '\'') c = '"';
    // The key is the text up to the first space, while the value keeps the full line, symbol
    // included. A symbol listed twice would overwrite its first line without notice; the count of
    // 110 in tableHoldsExactlyTheSessionOperations() catches that.
    rows[line.substr(0, line.find(' '))] = line;
  }
  return rows;
}

// An item of a row is written arg(Tag, name) or fixed(Tag, name, value). Pasting it onto the
// prefix makes it a call of one of the two macros below, so the item's own form picks the
// spelling.
#define SESSION_ITEM_TEXT(item) SESSION_ITEM_TEXT_##item
// The piece brings its own leading comma, so the pieces of a row follow one another without a
// separator. For example, arg(I32, actId) adds the text " actId:I32".
#define SESSION_ITEM_TEXT_arg(Tag, name) , std::string(" " #name ":" #Tag)
// The constant is spelled exactly as the table writes it, so fixed(I32, fileNum, 0) gives "
// fileNum:I32=0". Another spelling of the same value in the table would count as a difference.
#define SESSION_ITEM_TEXT_fixed(Tag, name, value) , std::string(" " #name ":" #Tag "=" #value)

// Takes a braced list because that is what the item macros expand to. The parts carry their own
// leading spaces, so nothing is put between them, and an empty list gives an empty text.
std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// The session rows of the table, spelled like the expected ones.
std::map<std::string, std::string> tableRows() {
  std::map<std::string, std::string> rows;
// Every row of the included table becomes one statement in this function. Symbol, kind and result
// are adjacent literals that merge into one, and the joined items follow, giving for example
// "session_close async Void sessionId:Uuid". The prefix test drops the rows of other families, so
// a session operation named without "session_" would not be seen here.
#define BRIDGE_OP(kind, method, symbol, Result, ...)                                                                   \
  if (std::string_view(#symbol).starts_with("session_"))                                                               \
    rows[#symbol] = #symbol " " #kind " " #Result + joined({BRIDGE_LIST(SESSION_ITEM_TEXT, __VA_ARGS__)});
#include "generated_bridge/operations.def"
#undef BRIDGE_OP
  return rows;
}

// A sample for each argument the caller passes: harmless for a live session (display 0, texture
// pointer 0, the current folder as a path).
template <class Tag> bridge::Stored<Tag> sample() {
  using S = bridge::Stored<Tag>;
  // The choice goes by the C++ type that holds the argument, so tags stored alike share a sample.
  // Usize is told apart by its tag, because the numeric fallback gives 1 and a display or texture
  // pointer must be 0. The bool branch has to stay ahead of that fallback, which would turn it
  // into true.
  if constexpr (std::is_same_v<S, QString>)
    return QStringLiteral(".");
  else if constexpr (std::is_same_v<S, std::optional<QString>>)
    return std::nullopt;
  else if constexpr (std::is_same_v<S, QUuid>)
    return kSessionId;
  else if constexpr (std::is_same_v<S, QStringList>)
    return QStringList{QStringLiteral("a")};
  else if constexpr (std::is_same_v<S, std::vector<int32_t>>)
    return std::vector<int32_t>{0};
  else if constexpr (std::is_same_v<S, bool>)
    return false;
  else if constexpr (std::is_same_v<Tag, bridge::tag::Usize>)
    return S(0);
  else
    return S(1);
}

#define SESSION_SAMPLE(item) SESSION_SAMPLE_##item
#define SESSION_SAMPLE_arg(Tag, name) , sample<bridge::tag::Tag>()
// Expands to nothing because the typed method has no parameter for a constant.
// session_switch_display, with isDesktop fixed, is thus called with two samples only: the session
// id and the list of displays.
#define SESSION_SAMPLE_fixed(Tag, name, value)

} // namespace

class TestCoreSessionTable : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  // Members are initialised in the order they are declared: the folder, then the environment
  // variable that names it, then the core. Moving core above this line would construct it before
  // the variable is set. Destruction runs the other way, so the folder outlives the core.
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path()));
  StandInCore core;

  // The function is looked up by name in the loaded library, so the compiler cannot check the
  // cast: name and signature have to agree with the library's export.
  void resetSessions() { reinterpret_cast<void (*)()>(dlsym(core.handle(), "tavrisol_test_session_reset"))(); }

private slots:
  // A failure here makes QtTest skip all the test functions, so none of them runs without the
  // temporary configuration folder.
  void initTestCase() { QVERIFY(configured_ && config_.isValid()); }
  // QtTest calls this before each test function, so that none starts from the sessions or recorded
  // calls of the one before.
  void init() {
    core.reset();
    resetSessions();
  }

  void tableHoldsExactlyTheSessionOperations() {
    const auto expected = expectedRows();
    // Guards the list itself: a lost line, or two lines for one symbol that fell together in the
    // map, would leave fewer than 110.
    QCOMPARE(expected.size(), std::size_t(110));
    const auto table = tableRows();
    // Walks the expected names, so it finds rows that are missing or spelled differently. The text
    // comparison covers kind, result, tags, names, constants and their order at once.
    for (const auto& [symbol, row] : expected) {
      const auto it = table.find(symbol);
      QVERIFY2(it != table.end(), ("missing " + symbol).c_str());
      QCOMPARE(it->second, row);
    }
    // A row that only the table has is never looked up in the loop above. It shows only as a
    // larger size here.
    QCOMPARE(table.size(), expected.size());
  }

  void everySessionOperationAnswersThroughTheCore() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    // A live session with a demo peer, so that the handlers meet a real session.
    QCOMPARE(bridge.sessionAddSync(kSessionId, QStringLiteral("100200300"), false, false, false, false, false, {},
                                   false, {}, false, std::nullopt, {}),
             QString());
    int checked = 0;
// Calls each row's typed method with its samples and counts it. Adding and closing are left out
// because they frame the walk: a close in the middle would take the live session from the rows
// after it. The condition is an ordinary if, so the body is compiled for rows of other families
// too, and sample() has to build a value for their tags as well. A failed check leaves the test at
// once, with the later rows uncalled.
#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                 \
  if (std::string_view(#symbol).starts_with("session_") && std::string_view(#symbol) != "session_add_sync" &&          \
      std::string_view(#symbol) != "session_close") {                                                                  \
    const QString fault = faultReachingCore<bridge::op::symbol>(                                                       \
        core, #symbol, [&] { return bridge.method(BRIDGE_LIST(SESSION_SAMPLE, __VA_ARGS__)); });                       \
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral(#symbol ": ") + fault));                                       \
    ++checked;                                                                                                         \
  }
#include "generated_bridge/operations.def"
#undef BRIDGE_OP
    // Comes last, since the calls above need the session. Waiting for the answer makes sure that
    // the call is counted before the counts are read.
    await(bridge.sessionClose(kSessionId));
    // The 110 session rows less the two left out, which shows that the name filter skipped nothing
    // else.
    QCOMPARE(checked, 108);
    // The walk leaves these two operations out, so each count comes from the one direct call
    // around it.
    QCOMPARE(core.calls("session_add_sync"), 1);
    QCOMPARE(core.calls("session_close"), 1);
  }

  // Calls the methods whose constants or argument order are easiest to get wrong, and compares the
  // arguments the core last received for the operation, as exact JSON text, with the C order.
  void constantsAndArgumentOrderReachTheCore() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    // This is pasted into the expected texts without quotes around it, so it has to be complete
    // JSON already.
    const std::string sid = sessionIdJson();
    auto args = [&](const char* op) { return QString::fromStdString(core.lastArgs(op)); };
    auto expect = [&](const std::string& json) { return QString::fromStdString(js(json.c_str())); };

    (void)bridge.sessionAddExistedSync(QStringLiteral("peer"), kSessionId, {0, 1}, true);
    // The peer id comes before the session id here, unlike in most rows. A list of 32-bit numbers
    // arrives wrapped as {'i32':[0,1]}, while single numbers stand bare.
    QCOMPARE(args("session_add_existed_sync"), expect("['peer'," + sid + ",{'i32':[0,1]},true]"));
    (void)bridge.sessionGetCommonSync(kSessionId, QStringLiteral("login_method"));
    // The caller passes only the key; the empty third text is the constant for param.
    QCOMPARE(args("session_get_common_sync"), expect("[" + sid + ",'login_method','']"));
    // An asynchronous call is awaited before its arguments are read, because the method may return
    // before the core has handled it.
    await(bridge.sessionGetUiOption(kSessionId));
    QCOMPARE(args("session_get_ui_option"), expect("[" + sid + ",'custom_scale_percent']"));
    await(bridge.sessionSetCommon(kSessionId, QStringLiteral("N")));
    // The constant goes in the middle: the caller's 'N' is the value and has to land after the
    // key.
    QCOMPARE(args("session_set_common"), expect("[" + sid + ",'continue-insecure-connection','N']"));
    await(bridge.sessionSwitchDisplay(kSessionId, {1}));
    // The constant goes in front of the session id, so every argument the caller passes moves one
    // place on.
    QCOMPARE(args("session_switch_display"), expect("[true," + sid + ",{'i32':[1]}]"));
    await(bridge.sessionReadDirToRemoveRecursive(kSessionId, 3, QStringLiteral("/d"), false));
    // The constant goes at the end. The caller's false is isRemote and the true after it is
    // showHidden, so the two differing values would reveal a swap.
    QCOMPARE(args("session_read_dir_to_remove_recursive"), expect("[" + sid + ",3,'/d',false,true]"));
    await(bridge.sessionSendFiles(kSessionId, 9, QStringLiteral("/a"), QStringLiteral("/b"), true, false, true));
    // The constant 0 is fileNum, between the two paths and the flags. The flags alternate as true,
    // false, true, so exchanging isRemote with either neighbour would change the text.
    QCOMPARE(args("session_send_files"), expect("[" + sid + ",9,'/a','/b',0,true,false,true]"));
  }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the class.
QTEST_MAIN(TestCoreSessionTable)
#include "test_core_session_table.moc"

// The operation catalogue of the connection-manager, general and main families: the table holds
// exactly these operations with their kinds and result types, every typed method reaches the
// stand-in core's export and decodes its answer, and the fixed constants arrive in their places.

#include "bridge_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <set>
#include <sstream>

namespace {

// Every operation of these families: symbol without "wire_", call kind, result type.
constexpr const char* kExpected = R"(
cm_can_elevate sync Bool
cm_check_click_time async Void
cm_check_clients_length async OptString
cm_close_connection async Void
cm_close_connection_window async Void
cm_close_voice_call async Void
cm_elevate_portable async Void
cm_get_click_time async F64
cm_get_clients_length async Usize
cm_get_clients_state async String
cm_get_config async String
cm_handle_incoming_voice_call async Void
cm_init async Void
cm_login_res async Void
cm_remove_disconnected_connection async Void
cm_send_chat async Void
cm_switch_back async Void
cm_switch_permission async Void
get_double_click_time sync I32
get_local_kb_layout_type sync String
get_local_ui_option sync String
get_next_texture_key sync I32
get_voice_call_input_device async String
host_stop_system_key_propagate async Void
install_install_me async Void
install_install_options sync String
install_install_path sync String
install_run_without_install async Void
install_show_run_without_install sync Bool
is_custom_client sync Bool
is_disable_ab sync Bool
is_disable_account sync Bool
is_disable_group_panel sync Bool
is_disable_installation sync Bool
is_disable_settings sync Bool
is_incoming_only sync Bool
is_outgoing_only sync Bool
is_preset_password async Bool
is_support_multi_ui_session sync Bool
option_synced async Bool
peer_get_sessions_count sync Usize
query_onlines async Void
send_url_scheme async Void
set_cur_session_id async Void
set_local_kb_layout_type async Void
set_local_ui_option async Void
set_voice_call_input_device async Void
start_global_event_stream stream String
translate sync String
version_to_number sync I64
will_session_close_close_session sync Bool
main_get_buildin_option sync String
main_get_common async String
main_get_common_sync sync String
main_get_env sync String
main_get_local_option sync String
main_get_option async String
main_get_option_sync sync String
main_get_options async String
main_get_peer_option async String
main_get_peer_option_sync sync String
main_get_peer_ui_option_sync sync String
main_get_user_default_option sync String
main_is_option_fixed sync Bool
main_set_common async Void
main_set_env sync Void
main_set_local_option async Void
main_set_option async Void
main_set_peer_option async Void
main_set_peer_ui_option_sync sync Void
main_set_user_default_option async Void
main_clear_ab async Void
main_clear_group async Void
main_clear_trusted_devices async Void
main_discover async Void
main_forget_password async Void
main_get_fav async StringList
main_get_last_remote_id async String
main_get_new_stored_peers async String
main_get_peer_sync sync String
main_get_trusted_devices async String
main_load_ab async String
main_load_fav_peers async Void
main_load_group async String
main_load_lan_peers async Void
main_load_recent_peers async Void
main_load_recent_peers_for_ab async String
main_peer_exists async Bool
main_peer_has_password async Bool
main_remove_discovered async Void
main_remove_peer async Void
main_remove_trusted_devices async Void
main_renew_trusted_devices async Void
main_save_ab async Void
main_save_group async Void
main_set_peer_alias async Void
main_store_fav async Void
main_wol async Void
main_change_language async Void
main_change_theme async Void
main_get_default_keyboard_shortcuts sync String
main_get_fingerprint async String
main_get_home_dir async String
main_get_input_source sync String
main_get_langs async String
main_get_license async String
main_get_printer_names sync String
main_get_socks async StringList
main_get_sound_inputs async StringList
main_get_unlock_pin sync String
main_init_input_source sync Void
main_is_share_rdp sync Bool
main_reload_keyboard_shortcuts sync Void
main_set_home_dir async Void
main_set_input_source async Void
main_set_share_rdp async Void
main_set_socks async Void
main_set_unlock_pin sync String
main_supported_input_source sync String
main_video_save_directory sync String
main_account_auth async Void
main_account_auth_cancel async Void
main_account_auth_result async String
main_change_id async Void
main_check_super_user_permission async Bool
main_device_id async Void
main_device_name async Void
main_generate2fa async String
main_get_async_status async String
main_get_login_device_info sync String
main_get_my_id async String
main_get_temporary_password async String
main_get_uuid async String
main_has_valid_2fa_sync sync Bool
main_has_valid_bot_sync sync Bool
main_max_encrypt_len sync Usize
main_resolve_avatar_url sync String
main_set_permanent_password_with_result async Bool
main_update_temporary_password async Void
main_verify2fa async Bool
main_verify_bot async String
main_check_connect_status async Void
main_create_shortcut async Void
main_get_api_server async String
main_get_app_name async String
main_get_app_name_sync sync String
main_get_build_date async String
main_get_connect_status async String
main_get_error async String
main_get_http_status async OptString
main_get_new_version sync String
main_get_proxy_status async Bool
main_get_software_update_url async Void
main_get_version async String
main_goto_install sync Bool
main_handle_relay_id async String
main_hide_dock sync Bool
main_http_request async Void
main_init async Void
main_is_installed sync Bool
main_is_installed_lower_version sync Bool
main_is_using_public_server async Bool
main_on_main_window_close async Void
main_start_service async Void
main_test_if_valid_server async String
main_update_me sync Bool
main_uri_prefix_sync sync String
main_audio_support_loopback sync Bool
main_check_hwcodec async Void
main_check_mouse_time async Void
main_clip_cursor sync Bool
main_current_is_wayland sync Bool
main_default_privacy_mode_impl sync String
main_get_displays sync String
main_get_main_display sync String
main_get_mouse_time async F64
main_get_use_texture_render sync Bool
main_handle_wayland_screencast_restore_token async String
main_has_file_clipboard sync Bool
main_has_gpu_texture_render sync Bool
main_has_hwcodec sync Bool
main_has_vram sync Bool
main_is_can_input_monitoring sync Bool
main_is_can_screen_recording sync Bool
main_is_process_trusted sync Bool
main_set_cursor_position sync Bool
main_support_remove_wallpaper async Bool
main_supported_hwdecodings sync String
main_supported_privacy_mode_impls sync String
main_test_wallpaper async Void
)";

// Kind and result type are kept as the words spelled in the table. The defaulted comparison needs
// both to match.
struct Row {
  std::string kind;
  std::string result;
  bool operator==(const Row&) const = default;
};

// Reads the text above three words at a time. The >> operator skips blanks and line breaks alike,
// so a line with a word missing would shift all the rows after it, and a result type may not
// contain a space.
std::map<std::string, Row> expectedRows() {
  std::map<std::string, Row> rows;
  std::istringstream in(kExpected);
  std::string symbol, kind, result;
  while (in >> symbol >> kind >> result) rows[symbol] = Row{kind, result};
  // A symbol listed twice would fold into one entry; the size check in the first test shows that
  // as a count that is too low.
  return rows;
}

// The rows of the table outside the session family, as the table spells them.
std::map<std::string, Row> tableRows() {
  std::map<std::string, Row> rows;
// The included table is a list of BRIDGE_OP(...) rows, and this definition turns each row into one
// statement that stores its words as text. The macro is undefined afterwards so that the same
// table can be included again below with another meaning.
#define BRIDGE_OP(kind, method, symbol, Result, ...)                                                                  \
  if (!std::string_view(#symbol).starts_with("session_")) rows[#symbol] = Row{#kind, #Result};
#include "generated_bridge/operations.def"
#undef BRIDGE_OP
  return rows;
}

// A sample value for each argument the caller passes.
template <class Tag> bridge::Stored<Tag> sample() {
  using S = bridge::Stored<Tag>;
  // The branch is picked at compile time, and the others are discarded for that type, so one
  // function can return values of unrelated types. The last branch covers the numbers; a new
  // argument type that cannot be built from 1 stops the build here and needs a branch of its own.
  if constexpr (std::is_same_v<S, QString>) return QStringLiteral("sample");
  else if constexpr (std::is_same_v<S, std::optional<QString>>) return std::nullopt;
  else if constexpr (std::is_same_v<S, QUuid>) return kSessionId;
  else if constexpr (std::is_same_v<S, QStringList>) return QStringList{QStringLiteral("a"), QStringLiteral("b")};
  else if constexpr (std::is_same_v<S, std::vector<int32_t>>) return std::vector<int32_t>{0};
  else if constexpr (std::is_same_v<S, bool>) return false;
  else return S(1);
}

// Pastes the prefix onto an item of a table row, so arg(Tag, name) becomes
// CATALOGUE_SAMPLE_arg(Tag, name) and a fixed item goes to the other macro.
#define CATALOGUE_SAMPLE(item) CATALOGUE_SAMPLE_##item
// Each argument brings its own comma in front, so items that expand to nothing leave no stray
// comma between two arguments. BRIDGE_LIST has to take off the first one.
#define CATALOGUE_SAMPLE_arg(Tag, name) , sample<bridge::tag::Tag>()
// Expands to nothing, because the typed method puts in the constant itself and its caller has no
// parameter for it.
#define CATALOGUE_SAMPLE_fixed(Tag, name, value)

} // namespace

class TestCoreCatalogue : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  // Members are initialised in the order they are declared: the folder exists first, then the
  // variable points to it, then the core is built. Moving this below the core would let the core
  // start with the user's real configuration folder.
  bool configured_ = qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(config_.path()));
  StandInCore core;

private slots:
  // Qt Test runs this once before the other slots and skips them if it fails, so no operation runs
  // against a folder that could not be set up.
  void initTestCase() { QVERIFY(configured_ && config_.isValid()); }

  // Checks both directions: the first loop finds missing or changed operations, the second finds
  // extra ones. Comparing the two maps at once would say the same but not name the symbol at
  // fault.
  void tableHoldsExactlyTheseOperations() {
    const auto expected = expectedRows();
    QCOMPARE(expected.size(), std::size_t(190));
    const auto table = tableRows();
    for (const auto& [symbol, row] : expected) {
      const auto it = table.find(symbol);
      QVERIFY2(it != table.end(), ("missing " + symbol).c_str());
      // The message shows what the table holds; the expected words can be looked up in the list
      // above.
      QVERIFY2(it->second == row, (symbol + ": " + it->second.kind + " " + it->second.result).c_str());
    }
    for (const auto& [symbol, row] : table) QVERIFY2(expected.count(symbol), ("not of these families: " + symbol).c_str());
  }

  // Takes the calls from the table itself, so a new row is exercised without a line being added
  // here; only the count at the end has to follow.
  void everyOperationAnswersThroughTheCore() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    int checked = 0;
// Each row becomes a block that calls the typed method with one sample per caller argument and
// hands the call to faultReachingCore, whose empty answer means no fault. The prefix test runs
// only at run time, so the calls of the session family must compile too and sample() has to know
// their argument types. The first fault ends the whole test, as QVERIFY2 returns.
#define BRIDGE_OP(kind_, method, symbol, Result_, ...)                                                                 \
  if (!std::string_view(#symbol).starts_with("session_")) {                                                            \
    const QString fault = faultReachingCore<bridge::op::symbol>(                                                       \
        core, #symbol, [&] { return bridge.method(BRIDGE_LIST(CATALOGUE_SAMPLE, __VA_ARGS__)); });                     \
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral(#symbol ": ") + fault));                                       \
    ++checked;                                                                                                         \
  }
#include "generated_bridge/operations.def"
#undef BRIDGE_OP
    // Without this count the test would pass even if the table expanded to nothing or the prefix
    // test skipped too much.
    QCOMPARE(checked, 190);
  }

  // lastArgs() gives the arguments the core last received for an operation as a JSON array, so
  // both the values and their positions can be compared as text.
  void fixedConstantsArriveInTheirPlaces() {
    BridgeWindow window(core);
    TavrisolImpl& bridge = window.bridge();
    auto config = settle(bridge.cmGetConfig());
    // The asynchronous calls are waited for before their arguments are compared. The calls to
    // mainGetEnv and mainSetEnv below are synchronous and need no wait.
    QVERIFY(waitUntil([&] { return config->done; }));
    // The caller passed nothing, so the text in the array can only be the constant from the table.
    QCOMPARE(QString::fromStdString(core.lastArgs("cm_get_config")), QStringLiteral(R"(["hide_cm"])"));
    (void)bridge.mainGetEnv();
    QCOMPARE(QString::fromStdString(core.lastArgs("main_get_env")),
             QStringLiteral(R"(["DISABLE_TAVRISOL_RESTORE_WINDOW_POSITION"])"));
    bridge.mainSetEnv();
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_env")), QStringLiteral(R"(["IS_TERMINAL_ADMIN","Y"])"));
    // Goes past the recorded arguments: the call must really have changed the environment of this
    // process.
    QCOMPARE(qgetenv("IS_TERMINAL_ADMIN"), QByteArray("Y"));
    auto home = settle(bridge.mainSetHomeDir());
    QVERIFY(waitUntil([&] { return home->done; }));
    QCOMPARE(QString::fromStdString(core.lastArgs("main_set_home_dir")), QStringLiteral(R"([""])"));
    auto auth = settle(bridge.mainAccountAuth(QStringLiteral("github")));
    QVERIFY(waitUntil([&] { return auth->done; }));
    // Here the constant follows the caller's argument.
    QCOMPARE(QString::fromStdString(core.lastArgs("main_account_auth")), QStringLiteral(R"(["github",true])"));
    auto token = settle(bridge.mainHandleWaylandScreencastRestoreToken(QStringLiteral("get")));
    QVERIFY(waitUntil([&] { return token->done; }));
    // Here the constant comes first and the caller's text second. Both are texts, so swapping them
    // would still compile and only this comparison would notice.
    QCOMPARE(QString::fromStdString(core.lastArgs("main_handle_wayland_screencast_restore_token")),
             QStringLiteral(R"(["wayland-restore-token","get"])"));
    // The result may be read only because the wait above has seen the call finish.
    QCOMPARE(*token->value, QString());
  }
};

// QTEST_MAIN creates the application object before the test object, so the core and the bridge
// windows are built with an application already in place.
QTEST_MAIN(TestCoreCatalogue)
#include "test_core_catalogue.moc"

// A session's events from the core, one event name and one JSON text an input: display lists, peer
// information, message boxes, permissions, file-transfer jobs, terminal output and the rest, through
// the session object's own handler in a started window against the stand-in core. Cursor records
// come the other way in: as the stream hands them over.

#include "fuzz_support.h"

#include "generated_bridge/event_to_ui.h"
#include "widgets/dialog_manager.h"
#include "models/session_json.h"
#include "tests/app/models/session_fixture.h"

#include <QApplication>

#include <memory>

namespace {

// The names the session routes, and one it does not know.
const char* const kNames[] = {
    "msgbox", "toast", "set_multiple_windows_session", "peer_info", "sync_peer_info", "sync_platform_additions",
    "connection_ready", "switch_display", "cursor_id", "cursor_position", "clipboard", "permission",
    "chat_client_mode", "chat_server_mode", "terminal_response", "file_dir", "empty_dirs", "job_progress", "job_done",
    "job_error", "override_file_confirm", "load_last_job", "update_folder_files", "add_connection",
    "on_client_remove", "update_quality_status", "update_block_input_state", "update_privacy_mode", "show_elevation",
    "cancel_msgbox", "switch_back", "portable_service_running", "on_voice_call_waiting", "on_voice_call_started",
    "on_voice_call_closed", "on_voice_call_incoming", "update_voice_call_state", "fingerprint",
    "sync_peer_hash_password_to_personal_ab", "cm_file_transfer_log", "sync_peer_option", "follow_current_display",
    "use_texture_render", "selected_files", "send_emptry_dirs", "record_status", "printer_request", "screenshot",
    "exit_relative_mouse_mode", "shortcut_triggered", "no_such_event"};
// Left out: "on_url_scheme_received", whose link "close" closes every window by design (links
// have a target of their own).

int argc = 1;
char arg0[] = "fuzz_session_event";
char* argv[] = {arg0, nullptr};
QApplication* application = nullptr;
StandInCore* core = nullptr;
SessionFixture* fixture = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  application = new QApplication(argc, argv);
  core = new StandInCore();
  fixture = new SessionFixture(*core);
  if (!fixture->start()) fuzz::fail("the window against the stand-in core did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const size_t pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kNames));
  // A fresh session object each input, so that one input's state cannot hide behind another's.
  std::unique_ptr<FFI> ffi = fixture->makeSession();
  const QString peer = QStringLiteral("100200300");
  if (pick == std::size(kNames)) {
    EventToUI_Cursor cursor;
    cursor.id = QString::number(in.ConsumeIntegral<uint8_t>());
    cursor.hotx = in.ConsumeIntegral<int64_t>();
    cursor.hoty = in.ConsumeIntegral<int64_t>();
    cursor.width = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-2, 64) : in.ConsumeIntegral<int64_t>();
    cursor.height = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(-2, 64) : in.ConsumeIntegral<int64_t>();
    const std::string colors = in.ConsumeRemainingBytesAsString();
    cursor.colors = QByteArray(colors.data(), qsizetype(colors.size()));
    ffi->onRecord(EventToUI(cursor));
    waitUntil([] { return false; }, 1);
  } else {
    const QString text = fuzz::remainingText(in);
    QString why;
    if (auto evt = decodeJsonObject(text, &why)) {
      (*evt)["name"] = kNames[pick];
      // As the dispatcher runs it: started, and left to finish on the session's own terms. A handler
      // still waiting (a timer on the session's clock, a dialog) must let go once its session ends.
      auto settled = settle(FfiModel::TestAccess::handleEvent(ffi->ffiModel(), *evt, ffi->sessionId, peer));
      waitUntil([&] { return settled->done; }, 100);
      if (!settled->done) {
        fixture->window.manager().dismissAll();
        ffi.reset();
        if (!waitUntil([&] { return settled->done; }, 5000)) fuzz::fail("an event's handler outlived its session");
      }
    }
  }
  fixture->window.manager().dismissAll();
  ffi.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}

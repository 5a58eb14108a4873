/* Test-only C interface of the stand-in core for the connection manager's incoming clients. Tests
 * reach it with dlsym on the library the app opens, never through the app. The clients' events go
 * to the global event stream of the app type "cm". tavrisol_test_reset forgets the clients, the
 * steps not yet played and the log of calls; ids start at 1 again. */
#ifndef TAVRISOL_TEST_CM_H
#define TAVRISOL_TEST_CM_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plays a JSON list of steps on a thread of the core, each `after_ms` (0 when absent) after the
 * previous one; the first counts from the call. A step has one of:
 *   "add": a client record, e.g. {"name": "ann", "peer_id": "123"}; keys left out take the
 *          defaults (not authorized, every permission but privacy mode granted); an id of 0 or
 *          one in use gets the next free id. The manager hears "add_connection", and
 *          "show_elevation" after it when the fact "can_elevate" is true.
 *   "authorize": id        the client is let in: the authorized "add_connection"
 *   "disconnect": id       its connection ended by itself: kept, marked; "on_client_remove", close "false"
 *   "remove": id           dropped; "on_client_remove", close "true"
 *   "chat": [id, text]     a message from the client: "chat_server_mode" {"id", "text"}
 *   "voice_call": id       the client asks for a call: "update_voice_call_state", incoming_voice_call true
 *   "file_log": {kind: log}  "cm_file_transfer_log" with each kind ("transfer", "remove",
 *          "create_dir", "rename") holding its log as JSON text (a JSON string is sent as it is)
 *   "event": {...}         posted as it is
 * and may have "fact": {name: value} (as tavrisol_test_set_fact, before the step's kind), or only
 * that. Steps of an earlier call still pending go on alongside. False, and nothing played, for
 * malformed JSON or a malformed step (an unknown key, a wrong type, an unknown fact). */
bool tavrisol_test_cm_play(const char* steps_json);

/* The manager's calls that act on a client, oldest first, as a JSON list of {"op": debug name,
 * "id": connection id, the other arguments by name}: cm_send_chat "text", cm_login_res "res",
 * cm_switch_permission "name" and "enabled", cm_handle_incoming_voice_call "accept";
 * cm_close_connection, cm_close_connection_window, cm_remove_disconnected_connection,
 * cm_close_voice_call, cm_check_click_time, cm_switch_back and cm_elevate_portable have only the
 * id. Writes at most `capacity` bytes including the terminator and answers the full length
 * without it. */
size_t tavrisol_test_cm_log(char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif

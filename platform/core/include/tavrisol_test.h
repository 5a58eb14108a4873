/* Test-only C interface of the stand-in core. Tests reach it with dlsym on the same library the app
 * opens, never through the app.
 *
 * Values and messages are JSON texts: null, booleans, integers (sent as 64-bit), doubles (5.0 stays
 * a double), texts and arrays map onto the native message kinds; these objects stand for the rest:
 *   {"u8": [1, 2]}   byte list          {"i32": [..]}  32-bit integer list
 *   {"i64": [..]}    64-bit integer list {"f64": [..]} double list
 *   {"int32": 5}     a 32-bit integer    {"ext_u8": [..]} external byte list (released by the receiver)
 *   {"kind": 99}     an object of a kind the engine does not know
 * Operations are named by their debug name: the C symbol without "wire_". */
#ifndef TAVRISOL_TEST_H
#define TAVRISOL_TEST_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits for the worker, frees sync result records the app never released, then forgets scripted
 * answers, counters, call counts, last ports and arguments, stored frames, facts (tavrisol_test_set_fact)
 * and the connection manager's clients (tavrisol_test_cm.h). From the first reset on, installing
 * and "run without install" start no program and never end the process (they log what they
 * would have started). The core's handlers
 * are as the library registered them again (see tavrisol_test_register_handler); the post function
 * stays. */
void tavrisol_test_reset(void);

/* The next call of async or stream operation `op` posts these messages to its port, in order, from
 * the worker thread, instead of its usual answer. `messages_json` is an array of whole messages,
 * e.g. [[0, "a"], [0, "b"]] (a second reply), [[7]] (an unsupported action), [] (silence).
 * Answers are queued per operation. False for malformed JSON. */
bool tavrisol_test_script_posts(const char* op, const char* messages_json);

/* The next call of sync operation `op` returns this record as its WireSyncReturn, e.g.
 * ["payload", true] or ["failure", false]. False for malformed JSON. */
bool tavrisol_test_script_sync(const char* op, const char* record_json);

/* The next call of `op` gets the default answer of its result type (the empty text, false, 0, none,
 * an empty list; a stream stays open), whatever handler the core has for it. */
bool tavrisol_test_script_default(const char* op);

/* Posts one message to a port from the worker thread and waits for it; answers what the post
 * function answered (false for a closed port, malformed JSON, or no post function yet). */
bool tavrisol_test_post(int64_t port, const char* message_json);

/* Returns once every reply and item queued so far has been posted: the calls' jobs, and the sessions'
 * tasks already due (a frame or event a session sends later is not waited for). */
void tavrisol_test_wait_idle(void);

int64_t tavrisol_test_call_count(const char* op);
/* The port of the last async or stream call of `op`; -1 when there was none. */
int64_t tavrisol_test_last_port(const char* op);
/* The decoded arguments of the last call of `op` as a JSON array, in C order: texts as JSON texts,
 * a null pointer as null, uuids as {"u8": [16 bytes]}, i32 lists as {"i32": [..]}, integers as
 * numbers; a secret text (password, PIN, one-time code, token) as its length in bytes. Writes at most `capacity` bytes including the terminator and answers the full length
 * without it; 0 when `op` was never called. */
size_t tavrisol_test_last_args(const char* op, char* buffer, size_t capacity);

/* Counters since the last reset: "new_uint_8_list_0", "new_StringList_0", "new_int_32_list_0"
 * (allocations), "freed_uint_8_list", "freed_StringList", "freed_int_32_list" (argument records
 * the core freed, elements of a text list included), "free_WireSyncReturn", "external_released",
 * "posted", "post_failed", and "sync_records_outstanding" (sync results not yet released). */
int64_t tavrisol_test_counter(const char* name);

/* The operation table against the core's handlers, as JSON: {"unknown_handlers": [names with a
 * handler that are no operation], "unhandled_rows": [operations with neither a handler nor a declared
 * default answer, in table order], "registered_twice": [names registered more than once]}. Written
 * as tavrisol_test_last_args writes. */
size_t tavrisol_test_table_drift(char* buffer, size_t capacity);

/* Registers a handler answering null under `op`, whatever the name, as a handler file of the core
 * would (a name registered before counts as registered twice); until the next reset. */
bool tavrisol_test_register_handler(const char* op);

/* Forgets the handler or declared default answer of `op`; until the next reset. */
bool tavrisol_test_forget_handler(const char* op);

/* Sets a fact the core answers from, with its value as JSON, until the next reset. False for a name
 * that is no fact or malformed JSON. The facts and what reads them:
 *   "audio_loopback"      main_audio_support_loopback (default false)
 *   "can_elevate"         cm_can_elevate (default false); when true, new incoming clients are
 *                         followed by "show_elevation" {"show": "true"}
 *   "click_time"          cm_get_click_time, in ms since the epoch (default null: the latest
 *                         remote click noted, 0 without one)
 *   "hwdecodings"         main_supported_hwdecodings, as its JSON text (default {"h264": false,
 *                         "h265": false}; any JSON, so that a malformed answer can be tried)
 *   "installed"           main_is_installed (true or "lower") and main_is_installed_lower_version
 *                         ("lower"); default the build settings' "installed", else false
 *   "mouse_time"          main_get_mouse_time: the latest remote mouse input in ms since the epoch
 *                         (default 0: none)
 *   "new-version"         main_get_new_version (a text); default the build settings' "new-version", else ""
 *   "printer_driver_supported"  "is-support-printer-driver" (default false: no virtual printer
 *                         driver on this system, as on Linux)
 *   "printer_install_result"    what "install-printer" (main_set_common) posts as "install-printer-res":
 *                         "ok" installs the driver (when supported) and posts success; any other text
 *                         is posted as the failure's "msg". Installed, "is-printer-installed" answers
 *                         "true", as after an install with the " printer" option, until the next reset
 *   "privacy_mode_impls"  main_supported_privacy_mode_impls, as its JSON text (default [])
 *   "sound_inputs"        main_get_sound_inputs: a list of names (default two demo inputs,
 *                         "Demo Microphone" and "Demo Line In")
 *   "update-hosts"        the hosts a download URL of an update may name (a list of texts);
 *                         default the build settings' "update-hosts", else none
 *   "update-public-key"   the Ed25519 key an update's signature must verify with (base64 or hex);
 *                         default the build settings' "update-public-key", else none
 *   "video_conn_count"    the incoming clients watching the screen, as main_get_connect_status
 *                         reports them (default 0) */
bool tavrisol_test_set_fact(const char* name, const char* json);

/* Stores a frame for session_get_rgba (session id in its 36-character lower-case form). */
void tavrisol_test_put_frame(const char* session_id, int32_t display, const uint8_t* rgba, size_t len);

#ifdef __cplusplus
}
#endif

#endif

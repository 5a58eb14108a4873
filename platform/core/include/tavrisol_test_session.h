/* Test-only C interface of the stand-in core for its sessions and demo peers. Tests reach it with
 * dlsym on the library the app opens, never through the app. Session ids are the 36-character
 * lower-case text form. Functions answering JSON write at most `capacity` bytes including the
 * terminator and answer the full length without it; 0 when there is nothing to write. */
#ifndef TAVRISOL_TEST_SESSION_H
#define TAVRISOL_TEST_SESSION_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Closes every session and puts the default demo peers back. */
void tavrisol_test_session_reset(void);

/* Adds a demo peer, or replaces the one with its id. The peer in JSON: {"id" (required), "alias",
 * "username", "hostname", "platform", "version", "password" (empty: none asked), "online",
 * "two_factor", "trusted_devices", "displays" and "cameras" (lists of {"x", "y", "width",
 * "height", "scaled_width", "scaled_height", "name", "resolutions": [[w, h], ...]}),
 * "primary_display", "keyboard_modes", "features", "platform_additions", "frame_interval_ms",
 * "connect_delay_ms", "events_after_connect" (event texts or objects, sent in order once
 * connected), "audit" ({"conn": the connection's audit server, "guid": its audit GUID}),
 * "transfer_rate" (bytes per second its files move at; 0, the default: as fast as the disk goes)}. False
 * for malformed JSON or a malformed peer. */
bool tavrisol_test_session_put_peer(const char* peer_json);

/* The peer goes offline (its sessions drop with the offline box) or comes back. False for an
 * unknown peer. */
bool tavrisol_test_session_set_peer_online(const char* peer_id, bool online);

/* Adds `count` generated peers to the list "recent", "fav" or "lan" in one write of the peer file,
 * and as demo peers: nine-digit ids 100000000 + 100 * i + seed % 100 (i from 0), aliases on some,
 * host names mixed in case and some empty, platforms in turn; the even ones (i = 0, 2, ...) are online.
 * The same seed gives the same peers. False for another list or a count below 0. */
bool tavrisol_test_add_peers(const char* list, int32_t count, uint32_t seed);

/* Stores one peer as a recent session, as a connection to it would, from a full record {"id"
 * (required), "username", "hostname", "platform", "alias", "hash"}, and counts it among the newly
 * stored peers: what the address book's sync from recent sessions reads. False for malformed JSON,
 * a record without an id or a key of another kind. */
bool tavrisol_test_add_recent_peer(const char* record_json);

/* Sends an event text on the session's stream, after everything the session sent so far. False
 * for an unknown session. */
bool tavrisol_test_session_send_event(const char* session_id, const char* event_text);

/* Sends a cursor record on the session's stream and keeps its shape for session_get_cursor_shape:
 * any id, hot spot, size and bytes (`length` bytes are copied; nothing checks them against the
 * size, as a faulty peer would send them). False for an unknown session. */
bool tavrisol_test_session_send_cursor(const char* session_id, const char* cursor_id, int32_t hotx, int32_t hoty,
                                       int32_t width, int32_t height, const uint8_t* bytes, size_t length);

/* The core forgets a shape it kept: session_get_cursor_shape answers none for it. False for an
 * unknown session or a shape it did not keep. */
bool tavrisol_test_session_forget_cursor(const char* session_id, const char* cursor_id);

/* The display's next frame comes `delay_ms` later than it would. */
bool tavrisol_test_session_delay_next_frame(const char* session_id, int32_t display, int32_t delay_ms);

/* The display's next frame notice comes without a frame: its size reads 0. */
bool tavrisol_test_session_send_empty_frame(const char* session_id, int32_t display);

/* What reached the peer, oldest first: a JSON list of {"op": debug name, ...arguments}. */
size_t tavrisol_test_session_input_log(const char* session_id, char* buffer, size_t capacity);

/* {"notices", "acks", "stray_acks", "texture_frames"} of the display; stray acknowledgements are
 * those with no frame in flight. */
size_t tavrisol_test_session_frame_counts(const char* session_id, int32_t display, char* buffer, size_t capacity);

/* The session's state: "added", "connecting", "awaiting_password", "awaiting_second_factor",
 * "connected", "disconnected"; 0 for a session the core does not hold (never added, or closed). */
size_t tavrisol_test_session_state(const char* session_id, char* buffer, size_t capacity);

/* The folder of this computer that stands for the peer's disk (made, with a file to look at, when
 * missing). 0 for a peer that shows no files. */
size_t tavrisol_test_session_peer_folder(const char* peer_id, char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif

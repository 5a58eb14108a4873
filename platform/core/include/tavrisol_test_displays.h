/* Test-only C interface of the stand-in core for a session's displays. Tests reach it with dlsym on
 * the library the app opens, never through the app. Session ids are the 36-character lower-case
 * text form. */
#ifndef TAVRISOL_TEST_DISPLAYS_H
#define TAVRISOL_TEST_DISPLAYS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Unplugs the display from the session's peer: the session gets "sync_peer_info" with the displays
 * left and the display's frames stop. False for an unknown session or display. */
bool tavrisol_test_session_unplug_display(const char* session_id, int32_t display);

/* The displays the session streams now, as a JSON list of indexes, written as the other test
 * functions write JSON; 0 for an unknown session. */
size_t tavrisol_test_session_shown_displays(const char* session_id, char* buffer, size_t capacity);

/* What "main_get_main_display" answers from now on (a JSON object such as {"w":1920,"h":1080}, or
 * any text to test bad answers); NULL or "" makes it answer the empty text, as after a reset. */
void tavrisol_test_set_main_display(const char* json);

#ifdef __cplusplus
}
#endif

#endif

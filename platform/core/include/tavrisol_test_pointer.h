/* Test-only C interface of the stand-in core for the local mouse pointer (main_clip_cursor and
 * main_set_cursor_position). Tests reach it with dlsym on the library the app opens. tavrisol_test_reset
 * clears the log and the failure switch. */
#ifndef TAVRISOL_TEST_POINTER_H
#define TAVRISOL_TEST_POINTER_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The pointer requests, oldest first, as a JSON list: {"op": "main_clip_cursor", "left", "top",
 * "right", "bottom", "enable", "answer"} and {"op": "main_set_cursor_position", "x", "y", "answer"}.
 * Writes at most `capacity` bytes including the terminator and answers the full length without it. */
size_t tavrisol_test_pointer_log(char* buffer, size_t capacity);

/* While set, both requests answer false, as a system that will not move or confine the pointer. */
void tavrisol_test_pointer_fail(bool fail);

#ifdef __cplusplus
}
#endif

#endif

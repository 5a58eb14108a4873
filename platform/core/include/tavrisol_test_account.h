/* Test-only C interface of the stand-in core for the account's stores. Tests reach it with dlsym on
 * the library the app opens, never through the app. */
#ifndef TAVRISOL_TEST_ACCOUNT_H
#define TAVRISOL_TEST_ACCOUNT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores a trusted device as given, e.g. {"record_id": [1, 2], "time": 5, "expires_at": 0, "id":
 * "123", "name": "ann", "platform": "Windows"} (expires_at in milliseconds since the epoch, 0: no
 * end), replacing the device with the same record id. False for malformed JSON or a record without
 * a "record_id" list. */
bool tavrisol_test_add_trusted_device(const char* device_json);

/* The answers of main_account_auth_result while a provider login runs, in order, the last one
 * repeating: a JSON array whose texts are answered as they are and whose other values as their JSON
 * text, e.g. [{"state_msg": "Requesting account auth", "failed_msg": "", "url": "https://p.test"}].
 * An answer whose "auth_body" is an "access_token" body stores its token in the local option
 * "access_token" first, as a core does. Forgotten by tavrisol_test_reset. False for malformed JSON or
 * no array. */
bool tavrisol_test_script_account_auth(const char* answers_json);

#ifdef __cplusplus
}
#endif

#endif

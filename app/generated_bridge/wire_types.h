/* The C records that cross between the app and the core. The core allocates every list record and
 * frees it after the call that received it; the app frees only sync results, through
 * free_WireSyncReturn. Shared by the bridge and the stand-in core so the two cannot drift. */
#ifndef BRISEN_WIRE_TYPES_H
#define BRISEN_WIRE_TYPES_H

#include <stdbool.h>
#include <stdint.h>

#include "uiengine/native_object.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct wire_uint_8_list {
  uint8_t* ptr;
  int32_t len;
} wire_uint_8_list;

typedef struct wire_StringList {
  wire_uint_8_list** ptr;
  int32_t len;
} wire_StringList;

typedef struct wire_int_32_list {
  int32_t* ptr;
  int32_t len;
} wire_int_32_list;

/* The result of a sync call: a native object holding [payload, success flag]. */
typedef UiNativeObject* WireSyncReturn;

typedef wire_uint_8_list* (*wire_new_uint_8_list_fn)(int32_t len);
typedef wire_StringList* (*wire_new_StringList_fn)(int32_t len);
typedef wire_int_32_list* (*wire_new_int_32_list_fn)(int32_t len);
typedef void (*wire_free_sync_return_fn)(WireSyncReturn result);
typedef void (*wire_store_post_cobject_fn)(UiPostFn post);
typedef uint8_t* (*wire_session_get_rgba_fn)(const char* session_id, int32_t display);

#ifdef __cplusplus
}
#endif

#endif

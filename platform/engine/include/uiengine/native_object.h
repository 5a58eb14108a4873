/* The engine's native message object: the C record that native code (the core) builds and
 * hands to the engine through the post function, or returns from a synchronous call. */
#ifndef UIENGINE_NATIVE_OBJECT_H
#define UIENGINE_NATIVE_OBJECT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum UiNativeObjectKind {
  UiNativeObject_Null = 0,
  UiNativeObject_Bool = 1,
  UiNativeObject_Int32 = 2,
  UiNativeObject_Int64 = 3,
  UiNativeObject_Double = 4,
  UiNativeObject_String = 5,
  UiNativeObject_Array = 6,
  UiNativeObject_TypedData = 7,
  UiNativeObject_ExternalTypedData = 8,
} UiNativeObjectKind;

typedef enum UiTypedDataKind {
  UiTypedData_Uint8 = 0,
  UiTypedData_Int32 = 1,
  UiTypedData_Int64 = 2,
  UiTypedData_Float64 = 3,
} UiTypedDataKind;

/* Called exactly once when the engine no longer needs external typed data. */
typedef void (*UiExternalReleaseFn)(void* peer);

typedef struct UiNativeObject {
  int32_t kind; /* a UiNativeObjectKind; plain int so that a bad value from native code is readable */
  union {
    bool as_bool;
    int32_t as_int32;
    int64_t as_int64;
    double as_double;
    const char* as_string; /* NUL-terminated UTF-8 */
    struct {
      intptr_t length;
      struct UiNativeObject** values;
    } as_array;
    struct {
      int32_t type; /* a UiTypedDataKind */
      intptr_t length; /* element count */
      const uint8_t* values;
    } as_typed_data;
    struct {
      int32_t type; /* a UiTypedDataKind */
      intptr_t length; /* element count */
      uint8_t* data;
      void* peer;
      UiExternalReleaseFn release;
    } as_external_typed_data;
  } value;
} UiNativeObject;

/* The post function: copies the object and queues it on the engine that owns the port, in order
 * per port. Callable from any thread. Answers false for a closed or unknown port or a malformed
 * object; external typed data then stays with the caller, otherwise its release runs once. */
typedef bool (*UiPostFn)(int64_t port, UiNativeObject* object);

bool uiengine_post_native_object(int64_t port, UiNativeObject* object);

#ifdef __cplusplus
}
#endif

#endif

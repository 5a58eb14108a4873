#pragma once
// The list records the core allocates for the app's arguments, and their release.

#include "wire_types.h"

namespace tavrisol {

wire_uint_8_list* allocUint8List(int32_t len);
wire_StringList* allocStringList(int32_t len);
wire_int_32_list* allocInt32List(int32_t len);

void freeUint8List(wire_uint_8_list* record);
void freeStringList(wire_StringList* record); // and every element still in it
void freeInt32List(wire_int_32_list* record);

} // namespace tavrisol

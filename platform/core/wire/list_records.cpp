/*
 * Allocates and frees the list records, counting both sides in the shared TestState under separate
 * names. A negative length yields null and is not counted, while zero gives a real record that
 * must be freed too.
 */
#include "wire/list_records.h"

#include "test_interface/test_state.h"

namespace tavrisol {

wire_uint_8_list* allocUint8List(int32_t len) {
  if (len < 0) return nullptr;
  TestState::instance().count("new_uint_8_list_0");
  return new wire_uint_8_list{new uint8_t[static_cast<size_t>(len)](), len};
}

// The trailing () nulls every slot, so a list filled only in part, say 2 of 3, can still be freed.
wire_StringList* allocStringList(int32_t len) {
  if (len < 0) return nullptr;
  TestState::instance().count("new_StringList_0");
  return new wire_StringList{new wire_uint_8_list*[static_cast<size_t>(len)](), len};
}

wire_int_32_list* allocInt32List(int32_t len) {
  if (len < 0) return nullptr;
  TestState::instance().count("new_int_32_list_0");
  return new wire_int_32_list{new int32_t[static_cast<size_t>(len)](), len};
}

void freeUint8List(wire_uint_8_list* record) {
  if (!record) return;
  delete[] record->ptr;
  delete record;
  TestState::instance().count("freed_uint_8_list");
}

void freeStringList(wire_StringList* record) {
  if (!record) return;
  // An element taken out of the list must leave null in its slot, or it is freed twice.
  for (int32_t i = 0; i < record->len; ++i) freeUint8List(record->ptr[i]);
  delete[] record->ptr;
  delete record;
  TestState::instance().count("freed_StringList");
}

void freeInt32List(wire_int_32_list* record) {
  if (!record) return;
  delete[] record->ptr;
  delete record;
  TestState::instance().count("freed_int_32_list");
}

} // namespace tavrisol

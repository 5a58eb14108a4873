/*
 * Turns a symbol name into a C call: a wrapper hands its entry to resolve(), which asks the lookup
 * on first use and afterwards returns the stored address, and the wrapper casts that address to
 * its C signature and calls it.
 */
#include "generated_bridge/tavrisol_wire.h"

#include <dlfcn.h>

// The lambda keeps only the raw handle, so the library must stay open while anything is looked up
// or called.
SymbolLookup libraryLookup(void* libraryHandle) {
  return [libraryHandle](const char* name) -> void* { return dlsym(libraryHandle, name); };
}

TavrisolWire::TavrisolWire(SymbolLookup lookup) : m_lookup(std::move(lookup)) {}

void* TavrisolWire::resolve(Entry& entry, const char* symbol) {
  if (!entry.address) {
    // An empty lookup counts as a missing symbol; calling an empty std::function would throw
    // std::bad_function_call instead.
    void* address = m_lookup ? m_lookup(symbol) : nullptr;
    if (!address) throw SymbolLookupError(symbol);
    entry.address = address;
  }
  return entry.address;
}

// Fills the same entries the new_ functions use, so they then need no second lookup.
void TavrisolWire::requireAllocator(Allocator allocator) {
  switch (allocator) {
  case Allocator::Uint8List: resolve(m_newUint8List, "new_uint_8_list_0"); break;
  case Allocator::StringList: resolve(m_newStringList, "new_StringList_0"); break;
  case Allocator::Int32List: resolve(m_newInt32List, "new_int_32_list_0"); break;
  }
}

wire_uint_8_list* TavrisolWire::new_uint_8_list_0(int32_t len) {
  return reinterpret_cast<wire_new_uint_8_list_fn>(resolve(m_newUint8List, "new_uint_8_list_0"))(len);
}

wire_StringList* TavrisolWire::new_StringList_0(int32_t len) {
  return reinterpret_cast<wire_new_StringList_fn>(resolve(m_newStringList, "new_StringList_0"))(len);
}

wire_int_32_list* TavrisolWire::new_int_32_list_0(int32_t len) {
  return reinterpret_cast<wire_new_int_32_list_fn>(resolve(m_newInt32List, "new_int_32_list_0"))(len);
}

void TavrisolWire::free_WireSyncReturn(WireSyncReturn result) {
  reinterpret_cast<wire_free_sync_return_fn>(resolve(m_freeSyncReturn, "free_WireSyncReturn"))(result);
}

void TavrisolWire::store_post_cobject(UiPostFn post) {
  reinterpret_cast<wire_store_post_cobject_fn>(resolve(m_storePostCobject, "store_post_cobject"))(post);
}

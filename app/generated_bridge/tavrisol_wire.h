#pragma once
// The C layer of the bridge: binds the core's C functions by exact name on first use and calls them.
// Each function starts unbound; a failed lookup raises SymbolLookupError, leaves the entry unbound
// and is tried again on the next use, so a missing symbol fails only the calls that need it.

#include "generated_bridge/bridge_error.h"
#include "generated_bridge/op_catalogue.h"
#include "generated_bridge/wire_types.h"

#include <array>
#include <functional>

// Finds a C function of the opened core library by its exact name; null when absent.
using SymbolLookup = std::function<void*(const char* name)>;

// The lookup of a library opened with dlopen (or the platform's equivalent).
SymbolLookup libraryLookup(void* libraryHandle);

class TavrisolWire {
public:
  explicit TavrisolWire(SymbolLookup lookup);

  // The operation's wire_ function with its fixed C signature.
  template <class Op> bridge::CFn<Op> bind() {
    return reinterpret_cast<bridge::CFn<Op>>(resolve(m_ops[static_cast<size_t>(Op::id)], Op::symbolName));
  }

  enum class Allocator { Uint8List, StringList, Int32List };
  // Binds an allocator without calling it, so that a call can fail before it allocates anything.
  void requireAllocator(Allocator allocator);

  wire_uint_8_list* new_uint_8_list_0(int32_t len);
  wire_StringList* new_StringList_0(int32_t len);
  wire_int_32_list* new_int_32_list_0(int32_t len);
  void free_WireSyncReturn(WireSyncReturn result);
  void store_post_cobject(UiPostFn post);

private:
  // The address as found; the callable is that address under the function's C signature.
  struct Entry {
    void* address = nullptr;
  };
  void* resolve(Entry& entry, const char* symbol);

  SymbolLookup m_lookup;
  std::array<Entry, bridge::kOpCount> m_ops{};
  Entry m_newUint8List;
  Entry m_newStringList;
  Entry m_newInt32List;
  Entry m_freeSyncReturn;
  Entry m_storePostCobject;
};

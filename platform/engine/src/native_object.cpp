/*
 * Copies a tree of C structs into a Value, either returned directly or posted to a port. convert
 * walks the tree and only notes the release callbacks of external data; they run after the whole
 * tree is copied and, for a post, after the queue has accepted the message. When conversion or
 * posting fails no callback runs, so the caller still owns its external buffers.
 */
#include "port_table.h"
#include "uiengine/engine.h"
#include "uiengine/native_object.h"

#include <cstring>

namespace uiengine {
namespace {

// The root is depth 0, so a value inside 128 nested arrays still converts and one more level
// throws. The limit also ends a tree that contains itself.
constexpr int kMaxNativeDepth = 128;

struct PendingRelease {
  UiExternalReleaseFn release;
  void* peer;
};

// length counts elements, not bytes: three int32_t copy 12 bytes. typedValue has already rejected
// negative lengths, and empty data, which may be null, skips memcpy.
template <typename T> std::vector<T> copyElements(const void* data, intptr_t length) {
  std::vector<T> out(static_cast<size_t>(length));
  if (length > 0) std::memcpy(out.data(), data, sizeof(T) * static_cast<size_t>(length));
  return out;
}

Value typedValue(int32_t type, const void* data, intptr_t length) {
  if (length < 0 || (length > 0 && !data)) throw TypeError("malformed typed data");
  switch (type) {
  case UiTypedData_Uint8: return Value(QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length)));
  case UiTypedData_Int32: return Value(copyElements<int32_t>(data, length));
  case UiTypedData_Int64: return Value(copyElements<int64_t>(data, length));
  case UiTypedData_Float64: return Value(copyElements<double>(data, length));
  }
  throw TypeError("unknown typed data kind " + std::to_string(int(type)));
}

Value convert(const UiNativeObject* object, int depth, std::vector<PendingRelease>& releases) {
  if (!object) throw TypeError("null native object");
  if (depth > kMaxNativeDepth) throw TypeError("native object nested too deep");
  switch (object->kind) {
  case UiNativeObject_Null: return {};
  case UiNativeObject_Bool: return Value(object->value.as_bool);
  case UiNativeObject_Int32: return Value(object->value.as_int32);
  case UiNativeObject_Int64: return Value(object->value.as_int64);
  case UiNativeObject_Double: return Value(object->value.as_double);
  case UiNativeObject_String:
    if (!object->value.as_string) throw TypeError("null text in native object");
    return Value(QString::fromUtf8(object->value.as_string));
  case UiNativeObject_Array: {
    const auto& array = object->value.as_array;
    if (array.length < 0 || (array.length > 0 && !array.values)) throw TypeError("malformed array");
    ValueList list;
    list.reserve(static_cast<size_t>(array.length));
    for (intptr_t i = 0; i < array.length; ++i) list.push_back(convert(array.values[i], depth + 1, releases));
    return Value(std::move(list));
  }
  case UiNativeObject_TypedData: {
    const auto& typed = object->value.as_typed_data;
    return typedValue(typed.type, typed.values, typed.length);
  }
  case UiNativeObject_ExternalTypedData: {
    const auto& ext = object->value.as_external_typed_data;
    Value v = typedValue(ext.type, ext.data, ext.length);
    // Noted rather than called here, since a later sibling may still throw and the caller then
    // keeps this buffer.
    if (ext.release) releases.push_back({ext.release, ext.peer});
    return v;
  }
  }
  throw TypeError("unknown native object kind " + std::to_string(int(object->kind)));
}

void runReleases(const std::vector<PendingRelease>& releases) {
  for (const auto& r : releases) r.release(r.peer);
}

} // namespace

// Unlike uiengine_post_native_object, this lets a TypeError reach its caller, with no release run.
Value valueFromNativeObject(const UiNativeObject* object) {
  std::vector<PendingRelease> releases;
  Value v = convert(object, 0, releases);
  runReleases(releases);
  return v;
}

} // namespace uiengine

extern "C" bool uiengine_post_native_object(int64_t port, UiNativeObject* object) {
  using namespace uiengine;
  std::vector<PendingRelease> releases;
  Value value;
  try {
    value = convert(object, 0, releases);
  } catch (const std::exception&) {
    return false; // malformed: nothing queued, the caller keeps what it owns
  }
  // A closed port, or a one-shot port already used, is refused before any release runs, so false
  // means the same as above: the caller keeps its data.
  if (!PortTable::instance().post(port, std::move(value))) return false;
  // The engine holds its own copy now; external data goes back to its owner.
  runReleases(releases);
  return true;
}

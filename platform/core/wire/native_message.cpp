/*
 * Turns a core value into a tree of heap-allocated native objects and takes such a tree apart
 * again. Building copies each payload, so the tree does not depend on the value afterwards.
 * Strings, arrays and typed data are owned by their object and go with it, whereas external bytes
 * belong to a separate peer that only the release callback deletes. To discard a tree nobody took
 * over, call releaseExternalData before freeNativeObject, since it has to walk the tree to find
 * the callbacks.
 */
#include "wire/native_message.h"

#include "test_interface/test_state.h"

#include <cstring>

namespace tavrisol {
namespace {

struct ExternalPeer {
  std::vector<uint8_t> data;
};

void releaseExternal(void* peer) {
  delete static_cast<ExternalPeer*>(peer);
  TestState::instance().count("external_released");
}

// The length counts elements, not bytes: three int32_t values give a length of 3 and a buffer of
// 13 bytes. The spare byte keeps the buffer from being zero-sized, and the memcpy is skipped for
// an empty vector, whose data() may be null.
template <class T> UiNativeObject* typedData(UiTypedDataKind type, const std::vector<T>& data) {
  auto* object = new UiNativeObject{};
  object->kind = UiNativeObject_TypedData;
  uint8_t* copy = new uint8_t[data.size() * sizeof(T) + 1];
  if (!data.empty()) std::memcpy(copy, data.data(), data.size() * sizeof(T));
  object->value.as_typed_data.type = type;
  object->value.as_typed_data.length = static_cast<intptr_t>(data.size());
  object->value.as_typed_data.values = copy;
  return object;
}

} // namespace

UiNativeObject* buildNativeObject(const CoreValue& value) {
  return std::visit(
      [](const auto& v) -> UiNativeObject* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Bytes>) return typedData(UiTypedData_Uint8, v.data);
        else if constexpr (std::is_same_v<T, Int32List>) return typedData(UiTypedData_Int32, v.data);
        else if constexpr (std::is_same_v<T, Int64List>) return typedData(UiTypedData_Int64, v.data);
        else if constexpr (std::is_same_v<T, Float64List>) return typedData(UiTypedData_Float64, v.data);
        else {
          auto* object = new UiNativeObject{};
          if constexpr (std::is_same_v<T, std::monostate>) {
            object->kind = UiNativeObject_Null;
          } else if constexpr (std::is_same_v<T, bool>) {
            object->kind = UiNativeObject_Bool;
            object->value.as_bool = v;
          } else if constexpr (std::is_same_v<T, int32_t>) {
            object->kind = UiNativeObject_Int32;
            object->value.as_int32 = v;
          } else if constexpr (std::is_same_v<T, int64_t>) {
            object->kind = UiNativeObject_Int64;
            object->value.as_int64 = v;
          } else if constexpr (std::is_same_v<T, double>) {
            object->kind = UiNativeObject_Double;
            object->value.as_double = v;
          } else if constexpr (std::is_same_v<T, std::string>) {
            object->kind = UiNativeObject_String;
            char* text = new char[v.size() + 1];
            // The terminator is copied along, because no length is stored to mark the end of the
            // text.
            std::memcpy(text, v.c_str(), v.size() + 1);
            object->value.as_string = text;
          } else if constexpr (std::is_same_v<T, CoreValue::List>) {
            object->kind = UiNativeObject_Array;
            object->value.as_array.length = static_cast<intptr_t>(v.size());
            object->value.as_array.values = new UiNativeObject*[v.size() + 1];
            // Each element becomes a tree of its own, which the array then owns.
            for (size_t i = 0; i < v.size(); ++i) object->value.as_array.values[i] = buildNativeObject(v[i]);
          } else if constexpr (std::is_same_v<T, ExternalBytes>) {
            auto* peer = new ExternalPeer{v.data};
            object->kind = UiNativeObject_ExternalTypedData;
            auto& ext = object->value.as_external_typed_data;
            ext.type = UiTypedData_Uint8;
            ext.length = static_cast<intptr_t>(peer->data.size());
            // Points into the peer's own vector, so the data is valid only until release deletes
            // the peer.
            ext.data = peer->data.data();
            ext.peer = peer;
            ext.release = &releaseExternal;
          } else if constexpr (std::is_same_v<T, UnknownKind>) {
            // Only the kind number is set, with no payload, so a value can carry a kind that has
            // no branch here.
            object->kind = static_cast<UiNativeObjectKind>(v.kind);
          }
          return object;
        }
      },
      value.storage());
}

void freeNativeObject(UiNativeObject* object) {
  if (!object) return;
  switch (object->kind) {
  case UiNativeObject_String: delete[] object->value.as_string; break;
  case UiNativeObject_Array:
    // Children go before the array that holds their pointers; a null child is skipped by the check
    // at the top.
    for (intptr_t i = 0; i < object->value.as_array.length; ++i) freeNativeObject(object->value.as_array.values[i]);
    delete[] object->value.as_array.values;
    break;
  case UiNativeObject_TypedData: delete[] object->value.as_typed_data.values; break;
  default: break;
  }
  delete object;
}

void releaseExternalData(UiNativeObject* object) {
  if (!object) return;
  if (object->kind == UiNativeObject_Array) {
    for (intptr_t i = 0; i < object->value.as_array.length; ++i) releaseExternalData(object->value.as_array.values[i]);
  } else if (object->kind == UiNativeObject_ExternalTypedData) {
    auto& ext = object->value.as_external_typed_data;
    if (ext.release) ext.release(ext.peer);
    // Clearing the callback makes a second pass over the same tree harmless; otherwise the peer
    // would be deleted twice.
    ext.release = nullptr;
  }
}

} // namespace tavrisol

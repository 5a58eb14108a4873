// The native objects the core posts or returns: a C tree whose kinds, lengths and pointers come from
// another library. The tree is built from the input with every length true to what was allocated
// (the C contract trusts those), while kinds, typed kinds, negative lengths and null pointers vary.

#include "fuzz_support.h"

#include <uiengine/engine.h>
#include <uiengine/native_object.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Tree {
  std::deque<UiNativeObject> nodes;
  std::deque<std::string> texts;
  std::deque<std::vector<UiNativeObject*>> children;
  std::deque<std::vector<uint8_t>> buffers;
  int releases = 0;
};

void countRelease(void* peer) { ++static_cast<Tree*>(peer)->releases; }

constexpr size_t kMaxNodes = 512;

UiNativeObject* build(FuzzedDataProvider& in, Tree& tree, int depth) {
  if (tree.nodes.size() >= kMaxNodes || in.remaining_bytes() == 0) return nullptr;
  UiNativeObject& o = tree.nodes.emplace_back();
  // Mostly the nine known kinds; now and then a value no kind has.
  o.kind = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 8) : in.ConsumeIntegral<int32_t>();
  switch (o.kind) {
  case UiNativeObject_Bool: o.value.as_bool = in.ConsumeBool(); break;
  case UiNativeObject_Int32: o.value.as_int32 = in.ConsumeIntegral<int32_t>(); break;
  case UiNativeObject_Int64: o.value.as_int64 = in.ConsumeIntegral<int64_t>(); break;
  case UiNativeObject_Double: o.value.as_double = in.ConsumeFloatingPoint<double>(); break;
  case UiNativeObject_String:
    o.value.as_string = in.ConsumeBool() ? tree.texts.emplace_back(in.ConsumeRandomLengthString(64)).c_str() : nullptr;
    break;
  case UiNativeObject_Array: {
    const int shape = in.ConsumeIntegralInRange(0, 9);
    if (shape == 0) { // a negative length or a null list: both refused
      o.value.as_array.length = in.ConsumeBool() ? -in.ConsumeIntegralInRange<intptr_t>(1, 1 << 20) : 3;
      o.value.as_array.values = nullptr;
      break;
    }
    auto& list = tree.children.emplace_back();
    const int count = in.ConsumeIntegralInRange(0, depth > 140 ? 1 : 6);
    // Deep chains, to reach the depth limit, take one child a level.
    for (int i = 0; i < count; ++i) list.push_back(build(in, tree, depth + 1));
    o.value.as_array.length = intptr_t(list.size());
    o.value.as_array.values = list.data();
    break;
  }
  case UiNativeObject_TypedData:
  case UiNativeObject_ExternalTypedData: {
    const int32_t type = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 3) : in.ConsumeIntegral<int32_t>();
    const bool negative = in.ConsumeIntegralInRange(0, 15) == 0;
    const intptr_t count = negative ? -in.ConsumeIntegralInRange<intptr_t>(1, 100) : in.ConsumeIntegralInRange<intptr_t>(0, 32);
    uint8_t* values = nullptr;
    if (!negative && in.ConsumeIntegralInRange(0, 15) != 0) {
      // Eight bytes an element whatever the type says, so no reading of a declared length runs past.
      auto& buffer = tree.buffers.emplace_back(in.ConsumeBytes<uint8_t>(size_t(count) * 8));
      buffer.resize(size_t(count) * 8 + 1);
      values = buffer.data();
    } else if (!negative && count == 0) {
      values = nullptr;
    }
    if (o.kind == UiNativeObject_TypedData) {
      o.value.as_typed_data = {type, count, values};
    } else {
      o.value.as_external_typed_data = {type, count, values, &tree,
                                        in.ConsumeBool() ? &countRelease : nullptr};
    }
    break;
  }
  default: break; // null, or an unknown kind
  }
  return &o;
}

int releasersIn(const Tree& tree) {
  int n = 0;
  for (const auto& o : tree.nodes)
    if (o.kind == UiNativeObject_ExternalTypedData && o.value.as_external_typed_data.release) ++n;
  return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const bool post = in.ConsumeBool();
  auto tree = std::make_unique<Tree>();
  UiNativeObject* root = build(in, *tree, 0);

  if (post) {
    // No engine opened this port: refused, and the caller keeps its external data.
    if (uiengine_post_native_object(int64_t(0x7fff0000) + 17, root)) fuzz::fail("post to an unknown port accepted");
    if (tree->releases != 0) fuzz::fail("refused post released external data");
    return 0;
  }
  try {
    const uiengine::Value value = uiengine::valueFromNativeObject(root);
    (void)value.toString();
    // A sync return hands external data back to its owner, once each.
    if (tree->releases != releasersIn(*tree)) fuzz::fail("external data released a wrong number of times");
  } catch (const uiengine::TypeError&) {
  }
  return 0;
}

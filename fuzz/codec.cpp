// The engine's standard message and method codecs, as a channel's peer would send them.

#include "fuzz_support.h"

#include <uiengine/codec.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace uiengine;
  const uint8_t which = data[0] % 3;
  const QByteArray message = fuzz::bytesOf(data + 1, size - 1);
  try {
    switch (which) {
    case 0: {
      const Value value = StandardMessageCodec::decode(message);
      (void)value.toString();
      // What decoded must encode to bytes that decode to the same bytes again (not ==: NaN).
      const QByteArray once = StandardMessageCodec::encode(value);
      const QByteArray twice = StandardMessageCodec::encode(StandardMessageCodec::decode(once));
      if (once != twice) fuzz::fail("message round trip differs");
      break;
    }
    case 1: {
      const MethodCall call = StandardMethodCodec::decodeMethodCall(message);
      const QByteArray once = StandardMethodCodec::encodeMethodCall(call);
      const MethodCall again = StandardMethodCodec::decodeMethodCall(once);
      if (again.method != call.method || StandardMethodCodec::encodeMethodCall(again) != once)
        fuzz::fail("method call round trip differs", call.method);
      break;
    }
    default: {
      const MethodResponse response = StandardMethodCodec::decodeResponse(message);
      const QByteArray once = StandardMethodCodec::encodeResponse(response);
      if (StandardMethodCodec::encodeResponse(StandardMethodCodec::decodeResponse(once)) != once)
        fuzz::fail("response round trip differs");
      break;
    }
    }
  } catch (const DecodeError&) {
    // The answer a channel gives to a malformed message.
  }
  return 0;
}

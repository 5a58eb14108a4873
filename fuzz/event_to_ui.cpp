// The core stream's items and the typed results of the core's calls, from codec bytes as the engine
// queue hands them over: the reply rule, then the record decoders, then what the session reads first.

#include "fuzz_support.h"

#include "generated_bridge/event_to_ui.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/session_json.h"

#include <uiengine/codec.h>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t which = data[0] % 5;
  try {
    const uiengine::Value message = uiengine::StandardMessageCodec::decode(fuzz::bytesOf(data + 1, size - 1));
    const uiengine::Value& payload = bridge::detail::successPayload(message);
    switch (which) {
    case 0: {
      const EventToUI event = TavrisolImpl::wire2api_event_to_ui(payload);
      (void)EventToUI::TestAccess::toString(event);
      (void)qHash(event);
      if (!(event == EventToUI(event))) fuzz::fail("a copied stream item differs");
      // An event text is what the session decodes next.
      if (const auto* text = event.as<EventToUI_Event>()) {
        QString why;
        if (auto evt = decodeJsonObject(text->field0, &why)) (void)eventText(*evt, "name");
      }
      break;
    }
    case 1: (void)TavrisolImpl::wire2api_cursor_shape(payload); break;
    case 2: (void)TavrisolImpl::wire2api_StringList(payload); break;
    case 3: (void)TavrisolImpl::wire2api_opt_int_32_list(payload); break;
    default: (void)TavrisolImpl::wire2api_f64(payload); break;
    }
  } catch (const std::exception&) {
    // A decode error ends the stream or fails the call: every kind is caught there.
  }
  return 0;
}

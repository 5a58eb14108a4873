// The core's outcome of an HTTP request as the app reads it ({"body", "headers", "status_code"}): the
// core hands on what the server answered, so any text may arrive.

#include "fuzz_support.h"

#include "utils/http_service.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
  try {
    const HttpResponse response = HttpService::parseHttpResponse(text);
    for (const auto& [name, value] : response.headers.entries())
      if (!response.headers.value(name)) fuzz::fail("a header that cannot be looked up", name);
  } catch (const HttpError&) {
    // "Failed to parse response.", with the outcome shortened and masked
  }
  return 0;
}

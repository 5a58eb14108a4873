// A server configuration pasted from the clipboard ("Import server config"): the JSON object or its
// reversed Base64, decoded into the four servers and the key, and written back the same.

#include "fuzz_support.h"

#include "widgets/server_config.h"

#include <stdexcept>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = fuzz::bytesOf(data, size);
  const QString text = QString::fromUtf8(bytes);
  ServerConfig config;
  try {
    config = ServerConfig::decode(text);
  } catch (const std::runtime_error&) {
    return 0; // "Invalid server configuration"
  }
  // What is exported again imports as the same servers, trimmed.
  const ServerConfig trimmed(config.idServer, config.relayServer, config.apiServer, config.key);
  ServerConfig again;
  try {
    again = ServerConfig::decode(config.encode());
  } catch (const std::runtime_error& e) {
    fuzz::fail("an exported configuration does not import", QString::fromUtf8(e.what()));
  }
  if (!(again == trimmed)) fuzz::fail("an exported configuration imports as another", config.encode());
  return 0;
}

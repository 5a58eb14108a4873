// Texts that reach the stand-in core from outside: a peer's file paths (as names below its root, and
// written back), and an update's published digest and signature and the build's update key.

#include "fuzz_support.h"

#include "install/core_updater.h"
#include "sessions/file_disk.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int which = in.ConsumeIntegralInRange(0, 2);
  const std::string text = in.ConsumeRemainingBytesAsString();
  switch (which) {
  case 0:
  case 1: { // a path of a Windows peer (0) or another (1)
    const bool windows = which == 0;
    tavrisol::RemotePath path;
    try {
      path = tavrisol::remotePath(text, windows);
    } catch (const tavrisol::DiskError&) {
      return 0; // "Invalid name", "No such drive"
    }
    for (const std::string& name : path.names) {
      if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
          name.find('\0') != std::string::npos || (windows && name.find('\\') != std::string::npos))
        fuzz::fail("a name that is no component", QString::fromStdString(name));
    }
    if (path.drives) {
      if (!path.names.empty()) fuzz::fail("the drives with names below them");
      return 0;
    }
    const std::string shown = tavrisol::shownRemotePath(windows, path.names);
    if (tavrisol::remotePath(shown, windows).names != path.names)
      fuzz::fail("a shown path names other folders", QString::fromStdString(shown));
    return 0;
  }
  default: { // what an update server publishes, and the key a build pins
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (const auto digest = core::CoreUpdater::parseDigest(bytes); digest && digest->size() != 64)
      fuzz::fail("a digest of another length");
    if (const auto signature = core::CoreUpdater::parseSignature(bytes); signature && signature->size() != 64)
      fuzz::fail("a signature of another length");
    if (const auto key = core::CoreUpdater::parsePublicKey(text); key && key->size() != 32)
      fuzz::fail("a key of another length");
    return 0;
  }
  }
}

// The stand-in core's store files as it reads them at start and after another process wrote them:
// options, secrets, peers, identity, trusted devices, the account caches and the build settings.
// A file may be truncated, hand-edited or from another version.

#include "fuzz_support.h"

#include "account/core_account_caches.h"
#include "account/core_identity.h"
#include "account/core_trusted_devices.h"
#include "peers/core_peers.h"
#include "stores/core_build.h"
#include "stores/core_json_file.h"
#include "stores/core_options.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

namespace {

// The input's choice is an index into this list, so adding, removing or reordering names changes
// which file a saved input exercises. With eleven names, a choice byte of 25 gives 25 % 11 = 3,
// options_user_default.json.
const char* const kFiles[] = {"options_main.json", "options_local.json", "options_ui_local.json",
                              "options_user_default.json", "secrets.json", "peers.json", "identity.json",
                              "trusted_devices.json", "ab_cache.json", "group_cache.json", "build.json"};

// Set once before the first input; every run reuses the same path.
QTemporaryDir* scratch = nullptr;

// Writes by size, not up to a terminator, so NUL bytes in the input reach the file.
void writeFile(const QString& path, const std::string& content) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fuzz::fail("cannot write the scratch folder", path);
  file.write(content.data(), qint64(content.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  scratch = new QTemporaryDir();
  return 0;
}

// Nothing is caught here: a store has to cope with a bad file itself, and an exception that
// escapes one ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const char* name = kFiles[in.ConsumeIntegralInRange<size_t>(0, std::size(kFiles) - 1)];
  const std::string content = in.ConsumeRemainingBytesAsString();
  QDir dir(scratch->path());
  // Stores written by the previous input must not leak into this one, or a failure would not
  // reproduce from its input alone. This removes the folder itself too, hence the mkpath.
  dir.removeRecursively();
  QDir().mkpath(scratch->path());
  const QString folder = scratch->path();
  // Only the chosen file exists at this point, so the other stores start without theirs.
  writeFile(dir.filePath(QString::fromLatin1(name)), content);

  using namespace core;
  const CoreBuild build = CoreBuild::fromJson(readJsonObjectFile(dir.filePath(QStringLiteral("build.json")), false));
  CoreOptions options(folder, build);
  (void)options.options();
  for (const char* key : {"api-server", "custom-rendezvous-server", "proxy-url", "theme", "access_token"}) {
    (void)options.option(key);
    (void)options.localOption(key);
    (void)options.uiLocalOption(key);
    (void)options.userDefaultOption(key);
    (void)options.secret(key);
  }
  (void)options.socks();

  // Fixed clocks keep a run dependent on its input alone. This value is a thousand times the one
  // CoreIdentity gets below.
  const auto clock = [] { return int64_t(1700000000000); };
  CorePeers peers(folder, clock);
  (void)peers.recentPeers();
  (void)peers.favPeers();
  (void)peers.lanPeers();
  (void)peers.recentPeersForAb("");
  (void)peers.favourites();
  // Whatever id the store gives back, even from a damaged file, goes on to the lookups.
  const std::string last = peers.lastRemoteId();
  (void)peers.peerConfig(last);
  (void)peers.hasPassword(last);

  CoreIdentity identity(folder, options, [] { return int64_t(1700000000); });
  (void)identity.myId();
  (void)identity.deviceName();
  (void)identity.permanentPasswordSet();
  (void)identity.hasValid2Fa();
  (void)identity.unlockPin();

  CoreTrustedDevices devices(folder, options, clock);
  (void)devices.devicesJson();
  devices.renew("[[1, 2, 3]]");

  CoreAccountCaches caches(folder);
  (void)caches.loadAb();
  (void)caches.loadGroup();

  // A write after a bad read must leave a store that reads back.
  const bool written = options.setOption("fuzz-key", "v"); // false when the build fixes the key
  peers.recordConnection("123456789", {"u", "h", "Linux"});
  // New objects over the same folder have to read the value from disk; asking `options` or `peers`
  // again could be answered from memory.
  if (written && CoreOptions(folder, build).option("fuzz-key") != "v") fuzz::fail("an option written after a bad file was lost");
  if (!CorePeers(folder, clock).peerExists("123456789")) fuzz::fail("a peer written after a bad file was lost");
  return 0;
}

/*
 * Maps operation names to handlers: registrations fill the map, dispatch looks names up in it, and
 * a mutex guards it. Test changes first save the entry they touch, and the restore puts those
 * entries back. The posting helpers at the end wrap their values and go through the worker, which
 * keeps them in order.
 */
#include "wire/handler_registry.h"

#include "wire/core_posting.h"
#include "wire/table_drift.h"

#include <QByteArrayView>
#include <QUuid>

#include <map>
#include <mutex>

namespace tavrisol {
namespace {

// A handler, or none for a declared default; and how often the name was registered.
struct Entry {
  // An entry without a handler differs from no entry at all: lookup gives nothing for both, but
  // only the first appears among the registered operations.
  std::optional<CoreHandler> handler;
  int registrations = 0;
};

struct Registry {
  std::mutex mutex;
  std::map<std::string, Entry> entries;
  // What tests changed: each name's entry before its first change (none: it had none).
  std::map<std::string, std::optional<Entry>> beforeTests;
};

Registry& registry() {
  // Built on first use, because handler tables in other source files may register before this
  // file's own statics are set up.
  static Registry r;
  return r;
}

const CoreValue kNull;

} // namespace

// An index past the end gives the shared null, so the typed reads then yield an empty text, 0 or
// false.
const CoreValue& CoreRequest::arg(size_t index) const { return index < args.size() ? args[index] : kNull; }

std::string CoreRequest::uuidText(size_t index) const {
  const Bytes* bytes = arg(index).bytes();
  if (!bytes || bytes->data.size() != 16) return {};
  const QByteArrayView rfc4122(bytes->data.data(), qsizetype(bytes->data.size()));
  // The bytes are taken in written order: 00 01 02 up to 0f gives
  // 00010203-0405-0607-0809-0a0b0c0d0e0f.
  return QUuid::fromRfc4122(rfc4122).toString(QUuid::WithoutBraces).toStdString();
}

namespace {

void put(const std::string& op, std::optional<CoreHandler> handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  Entry& entry = r.entries[op];
  entry.handler = std::move(handler);
  // The count goes up even though the handler is replaced, which is how a name registered twice
  // shows up as 2.
  ++entry.registrations;
}

void saveBeforeTestChange(Registry& r, const std::string& op) {
  auto it = r.entries.find(op);
  // Only the first change is saved, as an existing key is left alone. Registering and then
  // forgetting a name still restores the entry from before both.
  r.beforeTests.try_emplace(op, it == r.entries.end() ? std::nullopt : std::optional<Entry>(it->second));
}

} // namespace

void registerHandler(const std::string& op, CoreHandler handler) { put(op, std::move(handler)); }

void declareDefaultAnswer(const std::string& op) { put(op, std::nullopt); }

std::optional<CoreHandler> findHandler(const std::string& op) {
  // Handlers register while the library loads; the first call comes after all of them.
  checkTableOnce();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.entries.find(op);
  if (it == r.entries.end()) return std::nullopt;
  // The handler is returned as a copy, so it runs without the registry's lock and outlives a
  // forget that happens meanwhile.
  return it->second.handler;
}

std::map<std::string, int> registeredOperations() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::map<std::string, int> names;
  for (const auto& [op, entry] : r.entries) names.emplace(op, entry.registrations);
  return names;
}

void registerTestHandler(const std::string& op) {
  {
    // This block gives the mutex back before the registration below locks it again; a plain mutex
    // cannot be locked twice by one thread.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    saveBeforeTestChange(r, op);
  }
  // As a handler file would register it: a name registered before counts twice.
  put(op, CoreHandler([](const CoreRequest&) { return std::optional<CoreValue>(CoreValue()); }));
}

void forgetHandler(const std::string& op) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  saveBeforeTestChange(r, op);
  r.entries.erase(op);
}

void restoreRegisteredHandlers() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto& [op, before] : r.beforeTests) {
    // The whole entry returns, with its old count, so a test's extra registration is no longer
    // reported.
    if (before)
      r.entries[op] = std::move(*before);
    else
      r.entries.erase(op);
  }
  r.beforeTests.clear();
}

void postItem(int64_t port, CoreValue item) {
  postLater(port, CoreValue(CoreValue::List{CoreValue(0), std::move(item)}));
}

void postError(int64_t port, const std::string& code, const std::string& message, CoreValue details) {
  postLater(port, errorMessage(code, message, std::move(details)));
}

// Closing uses the same queue as the items, so it cannot overtake items already queued for the
// port.
void postClose(int64_t port) { postLater(port, CoreValue(CoreValue::List{CoreValue(2)})); }

} // namespace tavrisol

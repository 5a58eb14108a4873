#include "wire/handler_registry.h"

#include "wire/core_posting.h"

#include <map>
#include <mutex>

namespace tavrisol {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, CoreHandler> handlers;
};

Registry& registry() {
  static Registry r;
  return r;
}

const CoreValue kNull;

} // namespace

const CoreValue& CoreRequest::arg(size_t index) const { return index < args.size() ? args[index] : kNull; }

std::string CoreRequest::uuidText(size_t index) const {
  const Bytes* bytes = arg(index).bytes();
  if (!bytes || bytes->data.size() != 16) return {};
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes->data[i] >> 4];
    text += digits[bytes->data[i] & 0xf];
  }
  return text;
}

void registerHandler(const std::string& op, CoreHandler handler) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.handlers[op] = std::move(handler);
}

std::optional<CoreHandler> findHandler(const std::string& op) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.handlers.find(op);
  if (it == r.handlers.end()) return std::nullopt;
  return it->second;
}

void postItem(int64_t port, CoreValue item) {
  postLater(port, CoreValue(CoreValue::List{CoreValue(0), std::move(item)}));
}

void postError(int64_t port, const std::string& code, const std::string& message, CoreValue details) {
  postLater(port, errorMessage(code, message, std::move(details)));
}

void postClose(int64_t port) { postLater(port, CoreValue(CoreValue::List{CoreValue(2)})); }

} // namespace tavrisol

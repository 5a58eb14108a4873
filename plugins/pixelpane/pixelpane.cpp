/*
 * Creates, looks up and closes textures that the caller names by a key, by sending that key to the
 * plugin over a method channel. Pixelpane finds the platform object through its engine on each
 * call, and the method-channel implementation turns the plugin's answer into an optional or a
 * bool. For createTexture the facade then folds the optional into a plain integer with negative
 * failure values.
 */
#include "plugins/pixelpane/pixelpane.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

namespace {

using uiengine::makeMap;
using uiengine::Value;

constexpr const char* kPixelpaneChannel = "pixelpane";

uiengine::Value keyArgument(int64_t key) { return Value(makeMap({{QStringLiteral("key"), Value(key)}})); }

} // namespace

// Searches direct children only, so a platform object deeper in the engine's tree is not picked
// up.
PixelpanePlatform& PixelpanePlatform::instanceFor(uiengine::Engine& engine) {
  if (auto* existing = engine.findChild<PixelpanePlatform*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  auto* made = new MethodChannelPixelpane(engine);
  made->setParent(&engine);
  return *made;
}

void PixelpanePlatform::setInstanceFor(uiengine::Engine& engine, std::unique_ptr<PixelpanePlatform> instance) {
  // Deleting a null pointer does nothing, so this also works before a first instance exists.
  delete engine.findChild<PixelpanePlatform*>(QString(), Qt::FindDirectChildrenOnly);
  if (instance) instance.release()->setParent(&engine);
}

MethodChannelPixelpane::MethodChannelPixelpane(uiengine::Engine& engine)
    : m_channel(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(), QString::fromLatin1(kPixelpaneChannel))) {}

// Out of line because MethodChannel is an incomplete type in the header.
MethodChannelPixelpane::~MethodChannelPixelpane() = default;

QCoro::Task<std::optional<int64_t>> MethodChannelPixelpane::createTexture(int64_t key) {
  const Value answer = co_await m_channel->call(QStringLiteral("createTexture"), keyArgument(key));
  if (!answer.isInt()) co_return std::nullopt;
  co_return answer.asInt();
}

QCoro::Task<std::optional<uint64_t>> MethodChannelPixelpane::getTexturePtr(int64_t key) {
  const Value answer = co_await m_channel->call(QStringLiteral("getTexturePtr"), keyArgument(key));
  if (!answer.isInt()) co_return std::nullopt;
  co_return uint64_t(answer.asInt());
}

QCoro::Task<bool> MethodChannelPixelpane::closeTexture(int64_t key) {
  const Value answer = co_await m_channel->call(QStringLiteral("closeTexture"), keyArgument(key));
  // Only a bool true counts as closed; an integer 1 gives false, since the type is tested before
  // the value is read.
  co_return answer.isBool() && answer.asBool();
}

QCoro::Task<int64_t> Pixelpane::createTexture(int64_t key) {
  if (!m_engine) co_return -1;
  const std::optional<int64_t> id = co_await PixelpanePlatform::instanceFor(*m_engine).createTexture(key);
  // An answer of any non-integer type, not just null, has become none by now and ends as -2; an id
  // of 0 passes through unchanged.
  co_return id.value_or(-2);
}

QCoro::Task<std::optional<uint64_t>> Pixelpane::getTexturePtr(int64_t key) {
  if (!m_engine) co_return std::nullopt;
  co_return co_await PixelpanePlatform::instanceFor(*m_engine).getTexturePtr(key);
}

QCoro::Task<bool> Pixelpane::closeTexture(int64_t key) {
  if (!m_engine) co_return false;
  co_return co_await PixelpanePlatform::instanceFor(*m_engine).closeTexture(key);
}

Pixelpane::Pixelpane(uiengine::Engine& engine) : m_engine(&engine) {}

#include "moc_pixelpane.cpp"

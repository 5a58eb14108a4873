/*
 * Passes texture requests from the app to the plugin over a method channel and reads the answers
 * as optional integers. A Gpupane call checks that its engine still exists, finds the platform
 * object among the engine's direct children, and awaits the same request there. The lookup is
 * repeated for each call, so an instance put in by setInstanceFor serves the next one.
 */
#include "plugins/gpupane/gpupane.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>

namespace {

using uiengine::makeMap;
using uiengine::Value;

constexpr const char* kGpupaneChannel = "gpupane";

uiengine::Value idArgument(int64_t id) { return Value(makeMap({{QStringLiteral("id"), Value(id)}})); }

// Null and any other type give none, but an integer 0 is kept as a value.
std::optional<int64_t> integerOf(const Value& answer) {
  if (!answer.isInt()) return std::nullopt;
  return answer.asInt();
}

} // namespace

// The engine's child list is the only record of the instance; as its parent, the engine also
// deletes it.
GpupanePlatform& GpupanePlatform::instanceFor(uiengine::Engine& engine) {
  if (auto* existing = engine.findChild<GpupanePlatform*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  auto* made = new MethodChannelGpupane(engine);
  made->setParent(&engine);
  return *made;
}

void GpupanePlatform::setInstanceFor(uiengine::Engine& engine, std::unique_ptr<GpupanePlatform> instance) {
  // The old instance goes before the new one is attached, so the lookup cannot find the wrong one.
  // With a null instance none remains, and the next instanceFor makes the method-channel one.
  delete engine.findChild<GpupanePlatform*>(QString(), Qt::FindDirectChildrenOnly);
  if (instance) instance.release()->setParent(&engine);
}

MethodChannelGpupane::MethodChannelGpupane(uiengine::Engine& engine)
    : m_channel(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(), QString::fromLatin1(kGpupaneChannel))) {}

// Defined here because the header only forward-declares MethodChannel, and unique_ptr needs the
// full type to delete it.
MethodChannelGpupane::~MethodChannelGpupane() = default;

QCoro::Task<std::optional<int64_t>> MethodChannelGpupane::registerTexture() {
  co_return integerOf(co_await m_channel->call(QStringLiteral("registerTexture")));
}

QCoro::Task<std::optional<uint64_t>> MethodChannelGpupane::output(int64_t id) {
  const auto pointer = integerOf(co_await m_channel->call(QStringLiteral("output"), idArgument(id)));
  if (!pointer) co_return std::nullopt;
  // The channel's integers are signed; the cast keeps all 64 bits, so a pointer with its top bit
  // set arrives negative and is restored here.
  co_return uint64_t(*pointer);
}

QCoro::Task<std::optional<int64_t>> MethodChannelGpupane::unregisterTexture(int64_t id) {
  co_return integerOf(co_await m_channel->call(QStringLiteral("unregisterTexture"), idArgument(id)));
}

QCoro::Task<std::optional<int64_t>> Gpupane::registerTexture() {
  if (!m_engine) co_return std::nullopt;
  co_return co_await GpupanePlatform::instanceFor(*m_engine).registerTexture();
}

QCoro::Task<std::optional<uint64_t>> Gpupane::output(int64_t id) {
  if (!m_engine) co_return std::nullopt;
  co_return co_await GpupanePlatform::instanceFor(*m_engine).output(id);
}

QCoro::Task<std::optional<int64_t>> Gpupane::unregisterTexture(int64_t id) {
  if (!m_engine) co_return std::nullopt;
  co_return co_await GpupanePlatform::instanceFor(*m_engine).unregisterTexture(id);
}

Gpupane::Gpupane(uiengine::Engine& engine) : m_engine(&engine) {}

#include "moc_gpupane.cpp"

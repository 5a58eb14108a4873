/*
 * Hands out textures that the app refers to by the id the engine's TextureRegistry gave them.
 * Registering makes a NativeTextureTarget, enters its texture in the registry and keeps the target
 * in a map under that id; the other two methods look it up there. The map holds plain pointers,
 * and the plugin ends its use of a target with close(), not with delete. Textures still open when
 * the plugin goes are closed by its destructor.
 */
#include "plugins/gpupane/gpupane_plugin.h"

#include "plugins/pixelpane/texture_channel_args.h"
#include "plugins/pixelpane/texture_target.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/texture_registry.h>

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

Q_LOGGING_CATEGORY(lcGpupane, "brisen.plugins.gpupane")

namespace {

using uiengine::Value;

class GpupanePlugin : public QObject {
public:
  explicit GpupanePlugin(uiengine::PluginRegistrar& registrar)
      : m_channel(registrar.messenger(), QString::fromLatin1(kGpupaneChannelName)),
        m_registry(&uiengine::TextureRegistry::forEngine(registrar.engine())) {
    m_channel.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      handle(call, *result);
    });
  }

  // The handler goes first so that no call can reach the map while the textures are being closed.
  ~GpupanePlugin() override {
    m_channel.setMethodCallHandler({});
    for (auto& [id, target] : m_textures) close(id, *target);
  }

private:
  void handle(const uiengine::MethodCall& call, uiengine::MethodResult& result) {
    if (call.method == QLatin1String("registerTexture")) {
      // The registry pointer is null once the registry is destroyed; without this check the
      // registration below would go through it.
      if (!m_registry) {
        result.error(QStringLiteral("no_engine"), QStringLiteral("the engine is ending"));
        return;
      }
      NativeTextureTarget& target = NativeTextureTarget::make();
      const int64_t id = m_registry->registerTexture(target.texture());
      m_textures.emplace(id, &target);
      qCDebug(lcGpupane) << "texture" << id << "registered";
      result.success(Value(id));
      return;
    }
    const bool output = call.method == QLatin1String("output");
    if (!output && call.method != QLatin1String("unregisterTexture")) {
      result.notImplemented();
      return;
    }
    const auto id = integerArgument(call.arguments, "id");
    if (!id) {
      result.error(QStringLiteral("bad_arguments"), QStringLiteral("id must be an integer"), call.arguments);
      return;
    }
    auto it = m_textures.find(*id);
    // An unknown id is an empty success, not an error. Unregistering id 3 twice therefore answers
    // 3, then null.
    if (it == m_textures.end()) {
      result.success();
      return;
    }
    if (output) {
      // The address travels as a 64-bit integer, and is of use only within this process.
      result.success(Value(int64_t(it->second->pointer())));
      return;
    }
    // The entry is erased after the close, because the iterator supplies the target.
    close(*id, *it->second);
    m_textures.erase(it);
    qCDebug(lcGpupane) << "texture" << *id << "unregistered";
    result.success(Value(*id));
  }

  // The target is closed before the registry drops its id. With the registry already gone, closing
  // the target is all that remains to do.
  void close(int64_t id, NativeTextureTarget& target) {
    target.close();
    if (m_registry) m_registry->unregisterTexture(id);
  }

  uiengine::MethodChannel m_channel;
  QPointer<uiengine::TextureRegistry> m_registry;
  std::map<int64_t, NativeTextureTarget*> m_textures;
};

} // namespace

void GpupanePluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar) {
  if (!registrar || registrar->pluginCount() > 0) return;
  registrar->addPlugin(std::make_unique<GpupanePlugin>(*registrar));
}

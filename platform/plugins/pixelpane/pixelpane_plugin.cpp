/*
 * Hands out textures for pixel buffers, filed under keys that the app chooses. createTexture makes
 * a NativeTextureTarget and registers its texture, getTexturePtr gives the address of its pointer
 * record, and closeTexture ends it. The key finds the entry in the map, while the id kept beside
 * the target is what the registry knows it by. A key can be used again once its texture is closed.
 */
#include "plugins/pixelpane/pixelpane_plugin.h"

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

Q_LOGGING_CATEGORY(lcPixelpane, "brisen.plugins.pixelpane")

namespace {

using uiengine::Value;

class PixelpanePlugin : public QObject {
public:
  explicit PixelpanePlugin(uiengine::PluginRegistrar& registrar)
      : m_channel(registrar.messenger(), QString::fromLatin1(kPixelpaneChannelName)),
        m_registry(&uiengine::TextureRegistry::forEngine(registrar.engine())) {
    m_channel.setMethodCallHandler([this](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
      handle(call, *result);
    });
  }

  // Calls are cut off before the map is walked; the entries are then closed in place and go with
  // the map.
  ~PixelpanePlugin() override {
    m_channel.setMethodCallHandler({});
    for (auto& [key, texture] : m_textures) close(texture);
  }

private:
  // The target is not deleted through this pointer; close() is the last use made of it here.
  struct Texture {
    NativeTextureTarget* target;
    int64_t id;
  };

  void handle(const uiengine::MethodCall& call, uiengine::MethodResult& result) {
    // The method is checked before the key, so an unknown method is answered as not implemented
    // whatever its arguments are.
    const bool known = call.method == QLatin1String("createTexture") || call.method == QLatin1String("getTexturePtr") ||
                       call.method == QLatin1String("closeTexture");
    if (!known) {
      result.notImplemented();
      return;
    }
    const auto key = integerArgument(call.arguments, "key");
    if (!key) {
      result.error(QStringLiteral("bad_arguments"), QStringLiteral("key must be an integer"), call.arguments);
      return;
    }
    auto it = m_textures.find(*key);
    if (call.method == QLatin1String("createTexture")) {
      // Creating is repeatable: if key 7 got id 3, a second call with 7 answers 3 and makes
      // nothing new. As this comes before the registry check, it holds even while the engine is
      // ending.
      if (it != m_textures.end()) {
        result.success(Value(it->second.id));
        return;
      }
      if (!m_registry) {
        result.error(QStringLiteral("no_engine"), QStringLiteral("the engine is ending"));
        return;
      }
      NativeTextureTarget& target = NativeTextureTarget::make();
      const int64_t id = m_registry->registerTexture(target.texture());
      m_textures.emplace(*key, Texture{&target, id});
      qCDebug(lcPixelpane) << "texture" << id << "made for key" << *key;
      result.success(Value(id));
    } else if (call.method == QLatin1String("getTexturePtr")) {
      // An unknown key gets an empty success here, where closeTexture answers false.
      if (it == m_textures.end()) result.success();
      else result.success(Value(int64_t(it->second.target->pointer())));
    } else {
      if (it == m_textures.end()) {
        result.success(Value(false));
        return;
      }
      // Closing and logging both read the entry, so it is erased only after them.
      close(it->second);
      qCDebug(lcPixelpane) << "texture" << it->second.id << "of key" << *key << "closed";
      m_textures.erase(it);
      result.success(Value(true));
    }
  }

  // Closes the target before its id leaves the registry, and still closes it when the registry is
  // gone.
  void close(Texture& texture) {
    texture.target->close();
    if (m_registry) m_registry->unregisterTexture(texture.id);
  }

  uiengine::MethodChannel m_channel;
  QPointer<uiengine::TextureRegistry> m_registry; // the engine's child: it may go before this plugin
  std::map<int64_t, Texture> m_textures;
};

} // namespace

void PixelpanePluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar) {
  // One plugin per registrar: a second call finds the first plugin counted and returns.
  if (!registrar || registrar->pluginCount() > 0) return;
  registrar->addPlugin(std::make_unique<PixelpanePlugin>(*registrar));
}

#pragma once
// The app's side of the RGBA pixel-buffer texture plugin ("pixelpane"): the facade a texture holds,
// the platform interface behind it, and its method-channel implementation.
//
// The platform instance is per window (a child of the window's engine, made on first use as the
// method-channel implementation), never a static: the app library serves every window of the
// process. Tests put their own instance in with setInstanceFor.

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace uiengine {
class Engine;
class MethodChannel;
} // namespace uiengine

class PixelpanePlatform : public QObject {
  Q_OBJECT
public:
  // The engine's instance; the method-channel implementation unless one was put in.
  static PixelpanePlatform& instanceFor(uiengine::Engine& engine);
  // Replaces the engine's instance (the engine takes it over).
  static void setInstanceFor(uiengine::Engine& engine, std::unique_ptr<PixelpanePlatform> instance);

  // The texture's id; none when the plugin answered null or no texture.
  virtual QCoro::Task<std::optional<int64_t>> createTexture(int64_t key) = 0;
  // The native pointer the core draws through; none when the plugin has none.
  virtual QCoro::Task<std::optional<uint64_t>> getTexturePtr(int64_t key) = 0;
  // Whether a texture was closed; a null answer is false.
  virtual QCoro::Task<bool> closeTexture(int64_t key) = 0;

protected:
  PixelpanePlatform() = default;
};

class MethodChannelPixelpane : public PixelpanePlatform {
  Q_OBJECT
public:
  explicit MethodChannelPixelpane(uiengine::Engine& engine);
  ~MethodChannelPixelpane() override;

  QCoro::Task<std::optional<int64_t>> createTexture(int64_t key) override;
  QCoro::Task<std::optional<uint64_t>> getTexturePtr(int64_t key) override;
  QCoro::Task<bool> closeTexture(int64_t key) override;

private:
  std::unique_ptr<uiengine::MethodChannel> m_channel;
};

// Holds no state of its own: each call goes to the window's current platform instance. Once the
// window's engine is gone every call answers its failure value (-1 for a texture id, none, false) at once.
class Pixelpane {
public:
  // Out of line: QPointer needs the engine's full type.
  explicit Pixelpane(uiengine::Engine& engine);

  // The texture's id; -2 when the plugin answered null, -1 once the window's engine is gone.
  QCoro::Task<int64_t> createTexture(int64_t key);
  QCoro::Task<std::optional<uint64_t>> getTexturePtr(int64_t key);
  QCoro::Task<bool> closeTexture(int64_t key);

private:
  QPointer<uiengine::Engine> m_engine;
};

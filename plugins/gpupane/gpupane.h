#pragma once
// The app's side of the GPU texture plugin ("gpupane"): the facade a texture holds,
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

class GpupanePlatform : public QObject {
  Q_OBJECT
public:
  // The engine's instance; the method-channel implementation unless one was put in.
  static GpupanePlatform& instanceFor(uiengine::Engine& engine);
  // Replaces the engine's instance (the engine takes it over).
  static void setInstanceFor(uiengine::Engine& engine, std::unique_ptr<GpupanePlatform> instance);

  // A new texture's id; none when the plugin answered null.
  virtual QCoro::Task<std::optional<int64_t>> registerTexture() = 0;
  // The native pointer the core renders into; none when the plugin has none.
  virtual QCoro::Task<std::optional<uint64_t>> output(int64_t id) = 0;
  // The plugin's answer (not used beyond the log).
  virtual QCoro::Task<std::optional<int64_t>> unregisterTexture(int64_t id) = 0;

protected:
  GpupanePlatform() = default;
};

class MethodChannelGpupane : public GpupanePlatform {
  Q_OBJECT
public:
  explicit MethodChannelGpupane(uiengine::Engine& engine);
  ~MethodChannelGpupane() override;

  QCoro::Task<std::optional<int64_t>> registerTexture() override;
  QCoro::Task<std::optional<uint64_t>> output(int64_t id) override;
  QCoro::Task<std::optional<int64_t>> unregisterTexture(int64_t id) override;

private:
  std::unique_ptr<uiengine::MethodChannel> m_channel;
};

// Holds no state of its own: each call goes to the window's current platform instance. Once the
// window's engine is gone every call answers none at once.
class Gpupane {
public:
  // Out of line: QPointer needs the engine's full type.
  explicit Gpupane(uiengine::Engine& engine);

  QCoro::Task<std::optional<int64_t>> registerTexture();
  QCoro::Task<std::optional<uint64_t>> output(int64_t id);
  QCoro::Task<std::optional<int64_t>> unregisterTexture(int64_t id);

private:
  QPointer<uiengine::Engine> m_engine;
};

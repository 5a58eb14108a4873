#pragma once
// External textures of an engine: pictures that native code fills from any thread and the app's
// widgets paint on the GUI thread, named by an id the engine hands out (per engine, from 1).
//
// A PixelTexture keeps the latest frame. Its mutex is held while a frame is copied in, so close()
// returns only once no copy is under way, and every copy after close() is dropped: whoever drew
// through it may still call it later without harm.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace uiengine {

class Engine;
class TextureRegistry;

class PixelTexture {
public:
  PixelTexture() = default;
  PixelTexture(const PixelTexture&) = delete;
  PixelTexture& operator=(const PixelTexture&) = delete;

  // Any thread: copies one frame of width x height RGBA pixels whose rows lie `stride` bytes apart,
  // then asks the views to repaint. False (and nothing read) when closed or when the size is not
  // sensible (stride below width x 4, negative or oversized dimensions).
  bool update(const uint8_t* rgba, int width, int height, int stride);
  // GUI thread: the latest frame; shares its pixels, so keep it only while painting.
  QImage image() const;
  // Waits for a copy under way, drops the pixels and stops later copies. Idempotent.
  void close();
  bool isClosed() const;
  uint64_t frameCount() const;

private:
  friend class TextureRegistry;
  void attach(TextureRegistry* registry, int64_t id);
  void detach();

  mutable std::mutex m_mutex;
  QImage m_image;
  bool m_closed = false;
  uint64_t m_frames = 0;
  TextureRegistry* m_registry = nullptr; // under m_mutex; cleared before the registry goes
  int64_t m_id = 0;
  std::shared_ptr<std::atomic<bool>> m_notifyPending = std::make_shared<std::atomic<bool>>(false);
};

class TextureRegistry : public QObject {
  Q_OBJECT
public:
  // The engine's registry, made as the engine's child on first use.
  static TextureRegistry& forEngine(Engine& engine);
  ~TextureRegistry() override;

  int64_t registerTexture(std::shared_ptr<PixelTexture> texture);
  // False for an id that is not registered.
  bool unregisterTexture(int64_t id);
  std::shared_ptr<PixelTexture> texture(int64_t id) const;
  size_t size() const { return m_textures.size(); }

signals:
  void frameAvailable(qint64 id);
  void textureUnregistered(qint64 id);

private:
  explicit TextureRegistry(Engine& engine);
  friend class PixelTexture;
  void notifyFrame(int64_t id, std::shared_ptr<std::atomic<bool>> pending); // any thread

  std::map<int64_t, std::shared_ptr<PixelTexture>> m_textures;
  int64_t m_nextId = 1;
};

// Paints one texture of its engine, scaled into the widget; nothing while the id is -1 or unknown.
class TextureView : public QWidget {
  Q_OBJECT
public:
  TextureView(Engine& engine, QWidget* parent = nullptr);
  void setTextureId(int64_t id);
  int64_t textureId() const { return m_id; }
  uint64_t paintedFrames() const { return m_painted; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QPointer<TextureRegistry> m_registry;
  int64_t m_id = -1;
  uint64_t m_painted = 0;
};

} // namespace uiengine

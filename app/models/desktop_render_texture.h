#pragma once
// The video textures of one session: per display on show, a pixel-buffer texture ("pixelpane") and
// a GPU texture ("gpupane", only when the core renders GPU textures), whose native pointers are
// handed to the core; and per display a control telling the painting code which texture id to show.
// A display no longer shown gets its textures handed back: the core is told pointer 0, 100 ms
// later the texture is closed.
//
// A texture whose destruction started before its plugin answered is never handed to the core: the
// answer that comes later closes it (GPU) or is dropped while the running destruction closes it
// (pixel buffer). A null or -1 texture id from a plugin is a failure, not an id.

#include "foundation/rx.h"
#include "plugins/gpupane/gpupane.h"
#include "plugins/pixelpane/pixelpane.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcTexture)

class PlatformFFI;
class TextureModel;

namespace uiengine {
class Engine;
}

// What the textures need of their session; the session object implements it.
class TextureSession {
public:
  virtual ~TextureSession() = default;
  virtual QString texturePeerId() const = 0;
  virtual QUuid textureSessionId() const = 0;
  virtual int peerDisplayCount() const = 0; // the peer's display list
  virtual int peerCurrentDisplay() const = 0; // -1: all displays
  virtual bool peerSupportsMultiUiSession() const = 0;
  // The peer's shared current display (CurrentDisplayState); none when it is not registered.
  virtual std::optional<int> sharedCurrentDisplay() const = 0;
};

// The core calls the textures make (all synchronous). Failures throw as the bridge throws.
class TextureCore {
public:
  virtual ~TextureCore() = default;
  virtual int32_t nextTextureKey() = 0;
  virtual bool hasGpuTextureRender() = 0;
  virtual void registerPixelbufferTexture(const QUuid& sessionId, int display, uint64_t pointer) = 0;
  virtual void registerGpuTexture(const QUuid& sessionId, int display, uint64_t pointer) = 0;

  // Over the window's platform object; once `life` (the object that owns the platform object) is
  // gone, every call does nothing and answers its failure value.
  static std::shared_ptr<TextureCore> ofPlatform(PlatformFFI& platform, QObject* life);
};

// Waits `delay`. None: a timer the window's engine owns, whose end fails the wait with
// WindowEndedSignal, so that a hand-back still waiting ends with its window. Tests put in their own.
using TextureDelay = std::function<QCoro::Task<void>(std::chrono::milliseconds delay)>;

struct TextureDeps {
  std::shared_ptr<TextureCore> core;
  uiengine::Engine* engine = nullptr; // the window's engine, for the plugins
  TextureDelay delay;
};

inline constexpr std::chrono::milliseconds kTextureHandBackDelay{100};

class PixelbufferTexture : public QObject, public std::enable_shared_from_this<PixelbufferTexture> {
  Q_OBJECT
public:
  explicit PixelbufferTexture(TextureDeps deps);

  // Takes a key from the core and asks the plugin for the texture; the rest follows its answers.
  void create(int display, const QUuid& sessionId, const QString& peerId, QPointer<TextureModel> model);
  // Hands the pointer back to the core (when asked), waits, closes; completes once closed. Does
  // nothing while destroying, without a key, or before create.
  QCoro::Task<void> destroy(bool handBack);

private:
  QCoro::Task<void> runCreate(std::shared_ptr<PixelbufferTexture> self, QPointer<TextureModel> model);
  int64_t textureKey() const { return m_key; }
  bool handedToCore() const { return m_handedToCore; }
  int64_t textureId() const { return m_textureId; }
  bool destroying() const { return m_destroying; }

  TextureDeps m_deps;
  Pixelpane m_renderer;
  int64_t m_key = -1;
  int m_display = 0;
  QUuid m_sessionId;
  QString m_peerId;
  int64_t m_textureId = -1;
  bool m_destroying = false;
  bool m_destroyRequested = false; // set once for good: answers arriving later are not handed on
  bool m_handedToCore = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int64_t textureKey(const PixelbufferTexture& self) { return self.textureKey(); }
    static bool handedToCore(const PixelbufferTexture& self) { return self.handedToCore(); }
    static int64_t textureId(const PixelbufferTexture& self) { return self.textureId(); }
    static bool destroying(const PixelbufferTexture& self) { return self.destroying(); }
  };
};

class GpuTexture : public QObject, public std::enable_shared_from_this<GpuTexture> {
  Q_OBJECT
public:
  // Asks the core once whether it renders GPU textures.
  explicit GpuTexture(TextureDeps deps);

  void create(int display, const QUuid& sessionId, const QString& peerId, QPointer<TextureModel> model);
  // Completes once unregistered; before the plugin answered the registration it only marks the
  // texture, which the answer then unregisters without handing it to the core.
  QCoro::Task<void> destroy(bool handBack);

private:
  QCoro::Task<void> runCreate(std::shared_ptr<GpuTexture> self, QPointer<TextureModel> model);
  bool handedToCore() const { return m_handedToCore; }
  bool supported() const { return m_supported; }

  TextureDeps m_deps;
  Gpupane m_renderer;
  int64_t m_textureId = -1;
  QUuid m_sessionId;
  QString m_peerId;
  bool m_supported = false;
  bool m_destroying = false;
  bool m_creating = false;
  bool m_destroyRequested = false;
  bool m_handedToCore = false;
  int m_display = 0;
  std::optional<int64_t> m_registeredId;
  std::optional<uint64_t> m_output;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool handedToCore(const GpuTexture& self) { return self.handedToCore(); }
    static bool supported(const GpuTexture& self) { return self.supported(); }
  };
};

class TextureModel : public QObject {
  Q_OBJECT
public:
  // One display's choice of texture. textureId follows gpuTextureId when isGpuTexture, else
  // rgbaTextureId; every setter keeps that so.
  class Control {
  public:
    Rx<int64_t> textureId{-1};
    void setRgbaTextureId(int64_t id);
    void setGpuTextureId(int64_t id);
    void setTextureType(bool isGpu);

  private:
    int64_t rgbaTextureId() const { return m_rgba; }
    bool isGpuTexture() const { return m_isGpu; }

    int64_t m_rgba = -1;
    int64_t m_gpu = -1;
    bool m_isGpu = false;

  public:
    // What tests read or set beyond the class's interface.
    struct TestAccess {
      static int64_t rgbaTextureId(const Control& self) { return self.rgbaTextureId(); }
      static bool isGpuTexture(const Control& self) { return self.isGpuTexture(); }
    };
  };

  // `sessionObject` is the session's life: once it is gone, the operations that need the session
  // do nothing. `session` is read only while it lives.
  TextureModel(QObject* sessionObject, TextureSession& session, TextureDeps deps, QObject* parent = nullptr);
  ~TextureModel() override;

  // Makes the textures of the shown display (-1: of every display on show) and hands back those of
  // the peer's other displays.
  void updateCurrentDisplay(int display);
  Control& ensureControl(int display);
  void setTextureType(int display, bool isGpu);
  void setRgbaTextureId(int display, int64_t id);
  void setGpuTextureId(int display, int64_t id);
  // Destroys every texture, one after the other; tells the core only when the session closes (not
  // when it lives on in another window). Maps and controls stay as they are.
  QCoro::Task<void> onRemotePageDispose(bool closeSession);
  QCoro::Task<void> onViewCameraPageDispose(bool closeSession) { return onRemotePageDispose(closeSession); }

private:
  bool sessionAlive() const { return !m_sessionObject.isNull(); }
  void createTextures(int display);
  void removeTextures(int display);

  QPointer<QObject> m_sessionObject;
  TextureSession& m_session;
  TextureDeps m_deps;
  std::map<int, std::unique_ptr<Control>> m_controls;
  std::map<int, std::shared_ptr<PixelbufferTexture>> m_pixelbufferTextures;
  std::map<int, std::shared_ptr<GpuTexture>> m_gpuTextures;

  std::vector<int> controlDisplays() const;
  std::shared_ptr<PixelbufferTexture> pixelbufferTexture(int display) const;
  std::vector<int> textureDisplays() const;
  Control* control(int display);
  std::shared_ptr<GpuTexture> gpuTexture(int display) const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static std::vector<int> controlDisplays(const TextureModel& self) { return self.controlDisplays(); }
    static std::shared_ptr<PixelbufferTexture> pixelbufferTexture(const TextureModel& self, int display) {
      return self.pixelbufferTexture(display);
    }
    static std::vector<int> textureDisplays(const TextureModel& self) { return self.textureDisplays(); }
    static Control* control(TextureModel& self, int display) { return self.control(display); }
    static std::shared_ptr<GpuTexture> gpuTexture(const TextureModel& self, int display) {
      return self.gpuTexture(display);
    }
  };
};

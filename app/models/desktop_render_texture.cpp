/*
 * Makes and closes the native video textures of a session's displays and passes their pointers to
 * the core. TextureModel keeps maps by display for the controls and for both kinds of texture;
 * updateCurrentDisplay fills in what is missing and starts the destruction of what is no longer
 * shown. Creation is a detached coroutine that awaits the plugin, reports the texture id to the
 * model's control and then registers the pointer. Destruction takes the pointer back, waits and
 * closes. The two can overlap at each await, so creation reads m_destroyRequested after its awaits
 * before it hands anything on.
 */
#include "models/desktop_render_texture.h"

#include "generated_bridge/detached_task.h"
#include "common/launch_arguments.h"
#include "context/platform_ffi.h"

#include "models/completer.h"

#include <QTimer>
#include <uiengine/engine.h>

#include <exception>

Q_LOGGING_CATEGORY(lcTexture, "brisen.models.texture")

namespace {

// Holds the platform as a plain reference, which says nothing about its lifetime, so each call
// asks alive() first.
class PlatformTextureCore : public TextureCore {
public:
  PlatformTextureCore(PlatformFFI& platform, QObject* life) : m_platform(platform), m_life(life) {}
  // The -1 is what PixelbufferTexture::create takes as "no key".
  int32_t nextTextureKey() override { return alive() ? int32_t(m_platform.ffiBind().getNextTextureKey()) : -1; }
  bool hasGpuTextureRender() override { return alive() && m_platform.ffiBind().mainHasGpuTextureRender(); }
  void registerPixelbufferTexture(const QUuid& sessionId, int display, uint64_t pointer) override {
    if (alive()) m_platform.registerPixelbufferTexture(sessionId, display, pointer);
  }
  void registerGpuTexture(const QUuid& sessionId, int display, uint64_t pointer) override {
    if (alive()) m_platform.registerGpuTexture(sessionId, display, pointer);
  }

private:
  // m_life must be tested first: once it is null the reference may dangle, and the short circuit
  // keeps hasBridge from being called on it.
  bool alive() const { return m_life && m_platform.hasBridge(); }
  PlatformFFI& m_platform;
  QPointer<QObject> m_life;
};

QString pointerText(std::optional<uint64_t> pointer) {
  return pointer ? QString::number(*pointer) : QStringLiteral("null");
}

// Runs a texture's destruction to its end while the texture is out of every map.
template <class T> QCoro::Task<void> destroyDetached(std::shared_ptr<T> texture, bool handBack) {
  // The shared_ptr parameter lives in this coroutine's frame, so the texture lasts until destroy
  // has ended although its map entry is erased meanwhile.
  co_await texture->destroy(handBack);
}

} // namespace

std::shared_ptr<TextureCore> TextureCore::ofPlatform(PlatformFFI& platform, QObject* life) {
  return std::make_shared<PlatformTextureCore>(platform, life);
}

namespace {

// A wait that its owner's end fails (Completer's rule): a child of the owner, gone with it.
class OwnedWait : public QObject {
public:
  explicit OwnedWait(QObject* owner) : QObject(owner) {}
  DoneCompleter done;
};

// The timer has the wait object as its context, so when the owner goes first and deletes its
// child, the callback no longer fires on a dead object.
QCoro::Task<void> sleepOwnedBy(QObject* owner, std::chrono::milliseconds delay) {
  auto* wait = new OwnedWait(owner);
  QTimer::singleShot(delay, wait, [wait] {
    wait->deleteLater(); // first: the waiter resumes inside complete and may end the owner
    wait->done.complete({});
  });
  co_await wait->done.wait();
}

// Not a coroutine itself: it picks the task and returns it for the caller to await. A delay given
// in the deps replaces the timer.
QCoro::Task<void> handBackDelay(const TextureDeps& deps) {
  if (deps.delay) return deps.delay(kTextureHandBackDelay);
  return sleepOwnedBy(deps.engine, kTextureHandBackDelay);
}

} // namespace

// ---- pixel-buffer texture ----

PixelbufferTexture::PixelbufferTexture(TextureDeps deps) : m_deps(std::move(deps)), m_renderer(*m_deps.engine) {}

// The texture must already be held by a shared_ptr, as shared_from_this needs one. If the key call
// throws, m_key stays -1 and a later destroy does nothing.
void PixelbufferTexture::create(int display, const QUuid& sessionId, const QString& peerId, QPointer<TextureModel> model) {
  m_display = display;
  try {
    m_key = m_deps.core->nextTextureKey();
  } catch (const std::exception& e) {
    qCDebug(lcTexture) << "getNextTextureKey failed:" << e.what();
    return;
  }
  m_sessionId = sessionId;
  m_peerId = peerId;
  if (m_key == -1) return;
  startDetached(runCreate(shared_from_this(), std::move(model)), lcTexture(), "create pixelbuffer texture");
}

// self is not used by name; it keeps the texture alive while the plugin's answers are awaited.
QCoro::Task<void> PixelbufferTexture::runCreate(std::shared_ptr<PixelbufferTexture> self, QPointer<TextureModel> model) {
  // Copied because a destroy that finishes during an await sets m_key to -1.
  const int64_t key = m_key;
  m_textureId = co_await m_renderer.createTexture(key);
  if (m_textureId == -1) {
    qCDebug(lcTexture) << "create pixelbuffer texture failed: no texture id for key" << key;
    co_return;
  }
  // Destroyed while the plugin was answering: the destruction closes the texture, and a display no
  // longer shown gets no control back.
  if (m_destroyRequested) co_return;
  if (model) model->setRgbaTextureId(m_display, m_textureId);
  const std::optional<uint64_t> pointer = co_await m_renderer.getTexturePtr(key);
  // Checked again, since a destroy may have begun while the pointer was awaited. No await lies
  // between this check and the registration, so a destroy on the same thread cannot send its
  // pointer 0 in between and have it overwritten.
  if (!pointer || m_destroyRequested) co_return;
  m_deps.core->registerPixelbufferTexture(m_sessionId, m_display, *pointer);
  m_handedToCore = true;
  qCDebug(lcTexture).noquote() << QStringLiteral("create pixelbuffer texture: peerId: %1 display:%2, textureId:%3, texturePtr:%4")
                                      .arg(loggablePeerId(m_peerId))
                                      .arg(m_display)
                                      .arg(m_textureId)
                                      .arg(*pointer);
}

QCoro::Task<void> PixelbufferTexture::destroy(bool handBack) {
  // A second call while the first still runs completes at once, without waiting for the close.
  // After a finished destroy the key is -1, so further calls do nothing either.
  if (m_destroying || m_key == -1 || m_sessionId.isNull()) co_return;
  auto self = shared_from_this(); // the maps may drop the texture while this runs
  m_destroying = true;
  m_destroyRequested = true;
  if (handBack) {
    // A throw is only logged, so that the texture is still closed below.
    try {
      m_deps.core->registerPixelbufferTexture(m_sessionId, m_display, 0);
    } catch (const std::exception& e) {
      qCDebug(lcTexture) << "hand back pixelbuffer texture failed:" << e.what();
    }
    co_await handBackDelay(m_deps); // lets the core stop drawing
  }
  try {
    co_await m_renderer.closeTexture(m_key);
  } catch (const std::exception& e) {
    qCDebug(lcTexture) << "closeTexture failed:" << e.what();
  }
  // m_destroyRequested stays set, so a creation still awaiting an answer hands nothing on
  // afterwards.
  m_key = -1;
  m_destroying = false;
  qCDebug(lcTexture).noquote()
      << QStringLiteral("destroy pixelbuffer texture: peerId: %1 display:%2, textureId:%3").arg(loggablePeerId(m_peerId)).arg(m_display).arg(m_textureId);
}

// ---- GPU texture ----

GpuTexture::GpuTexture(TextureDeps deps) : m_deps(std::move(deps)), m_renderer(*m_deps.engine) {
  // When the question throws, m_supported stays false, and create and destroy then do nothing.
  try {
    m_supported = m_deps.core->hasGpuTextureRender();
  } catch (const std::exception& e) {
    qCDebug(lcTexture) << "mainHasGpuTextureRender failed:" << e.what();
  }
}

void GpuTexture::create(int display, const QUuid& sessionId, const QString& peerId, QPointer<TextureModel> model) {
  if (!m_supported) return;
  m_sessionId = sessionId;
  m_display = display;
  m_peerId = peerId;
  // Set before the coroutine starts, because runCreate clears it when the plugin answers; set
  // afterwards, it could stay true for good.
  m_creating = true;
  startDetached(runCreate(shared_from_this(), std::move(model)), lcTexture(), "create gpu texture");
}

// The registration can give an id, give nothing or throw. m_creating is cleared in each case, so
// destroy marks the texture only while an answer is really outstanding.
QCoro::Task<void> GpuTexture::runCreate(std::shared_ptr<GpuTexture> self, QPointer<TextureModel> model) {
  std::optional<int64_t> registered;
  try {
    registered = co_await m_renderer.registerTexture();
  } catch (const std::exception& e) {
    m_creating = false;
    qCDebug(lcTexture).noquote() << QStringLiteral("Failed to register gpu texture:%1").arg(QString::fromUtf8(e.what()));
    co_return;
  }
  m_creating = false;
  // Kept beside m_textureId for the log in destroy, which runs after m_textureId has been reset.
  m_registeredId = registered;
  if (!registered) co_return;
  if (m_destroyRequested) {
    // Destroyed before the plugin answered: nothing was handed to the core, so close it at once.
    co_await m_renderer.unregisterTexture(*registered);
    qCDebug(lcTexture) << "gpu texture" << *registered << "unregistered: destroyed before it was made";
    co_return;
  }
  // The turning point for destroy: up to here it saw -1 and could only mark the texture, from here
  // on it unregisters the texture itself.
  m_textureId = *registered;
  if (model) model->setGpuTextureId(m_display, m_textureId);
  m_output = co_await m_renderer.output(m_textureId);
  // A destroy may have started while the output was awaited; registering the pointer now would
  // undo its hand-back.
  if (m_output && !m_destroyRequested) {
    m_deps.core->registerGpuTexture(m_sessionId, m_display, *m_output);
    m_handedToCore = true;
  }
  qCDebug(lcTexture).noquote() << QStringLiteral("create gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                                      .arg(loggablePeerId(m_peerId))
                                      .arg(m_display)
                                      .arg(m_textureId)
                                      .arg(pointerText(m_output));
}

QCoro::Task<void> GpuTexture::destroy(bool handBack) {
  if (m_destroying || !m_supported || m_sessionId.isNull()) co_return;
  if (m_textureId == -1) {
    if (m_creating) m_destroyRequested = true; // the registration's answer closes it
    co_return;
  }
  auto self = shared_from_this();
  m_destroying = true;
  m_destroyRequested = true;
  if (handBack) {
    try {
      m_deps.core->registerGpuTexture(m_sessionId, m_display, 0);
    } catch (const std::exception& e) {
      qCDebug(lcTexture) << "hand back gpu texture failed:" << e.what();
    }
    // If the window's engine ends during the default wait, the wait fails and the unregistering
    // below is not reached.
    co_await handBackDelay(m_deps);
  }
  try {
    co_await m_renderer.unregisterTexture(m_textureId);
  } catch (const std::exception& e) {
    qCDebug(lcTexture) << "unregisterTexture failed:" << e.what();
  }
  // With the id back at -1 and m_creating false, a further destroy finds nothing to do.
  m_textureId = -1;
  m_destroying = false;
  qCDebug(lcTexture).noquote() << QStringLiteral("destroy gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                                      .arg(loggablePeerId(m_peerId))
                                      .arg(m_display)
                                      .arg(m_registeredId ? QString::number(*m_registeredId) : QStringLiteral("null"))
                                      .arg(pointerText(m_output));
}

// ---- controls ----

void TextureModel::Control::setRgbaTextureId(int64_t id) {
  // Ids can arrive for the kind not on show, so both are kept. With m_gpu 12 and GPU chosen,
  // setRgbaTextureId(7) leaves textureId at 12; setTextureType(false) then shows 7.
  m_rgba = id;
  textureId.set(m_isGpu ? m_gpu : id);
}

void TextureModel::Control::setGpuTextureId(int64_t id) {
  m_gpu = id;
  textureId.set(m_isGpu ? id : m_rgba);
}

// Switching to a kind whose id has not arrived publishes -1 until its setter is called.
void TextureModel::Control::setTextureType(bool isGpu) {
  m_isGpu = isGpu;
  textureId.set(isGpu ? m_gpu : m_rgba);
}

// ---- model ----

TextureModel::TextureModel(QObject* sessionObject, TextureSession& session, TextureDeps deps, QObject* parent)
    : QObject(parent), m_sessionObject(sessionObject), m_session(session), m_deps(std::move(deps)) {}

// Drops the maps without running destroy on the textures, so onRemotePageDispose has to come first
// where they are to be handed back and closed.
TextureModel::~TextureModel() = default;

void TextureModel::updateCurrentDisplay(int display) {
  if (!sessionAlive()) return;
  if (display == -1) {
    const int count = m_session.peerDisplayCount();
    const int current = m_session.peerCurrentDisplay();
    // The displays on show: all of them, the current one, or none when it is out of range.
    const int onShow = current == -1 ? count : (current >= 0 && current < count ? 1 : 0);
    for (int i = 0; i < onShow; ++i) createTextures(i);
    // Nothing is handed back in this case; textures made earlier stay in the maps.
    return;
  }
  // With three peer displays and display 1, the textures of 1 are made if missing, and those of 0
  // and 2 are handed back.
  createTextures(display);
  const int count = m_session.peerDisplayCount();
  for (int i = 0; i < count; ++i)
    if (i != display) removeTextures(i);
}

void TextureModel::createTextures(int display) {
  const QUuid sessionId = m_session.textureSessionId();
  const QString peerId = m_session.texturePeerId();
  // A display already in the map is left alone, even if its creation failed; it is made anew only
  // after removeTextures has erased it.
  if (!m_pixelbufferTextures.count(display)) {
    auto texture = std::make_shared<PixelbufferTexture>(m_deps);
    m_pixelbufferTextures.emplace(display, texture);
    texture->create(display, sessionId, peerId, this);
  }
  if (!m_gpuTextures.count(display)) {
    auto texture = std::make_shared<GpuTexture>(m_deps);
    // Entered even when GPU textures are not supported, so the core is not asked again for this
    // display on the next call.
    m_gpuTextures.emplace(display, texture);
    texture->create(display, sessionId, peerId, this);
  }
}

void TextureModel::removeTextures(int display) {
  // References that ensureControl gave out for this display are invalid from here on. A control
  // made later starts again with both ids at -1.
  m_controls.erase(display);
  if (auto it = m_pixelbufferTextures.find(display); it != m_pixelbufferTextures.end()) {
    startDetached(destroyDetached(it->second, true), lcTexture(), "destroy pixelbuffer texture");
    m_pixelbufferTextures.erase(it);
  }
  if (auto it = m_gpuTextures.find(display); it != m_gpuTextures.end()) {
    startDetached(destroyDetached(it->second, true), lcTexture(), "destroy gpu texture");
    m_gpuTextures.erase(it);
  }
}

TextureModel::Control& TextureModel::ensureControl(int display) {
  // operator[] inserts an empty slot for a new display, which the next line fills, so no null
  // control stays in the map.
  auto& slot = m_controls[display];
  if (!slot) slot = std::make_unique<Control>();
  return *slot;
}

// Unlike ensureControl it adds nothing and gives null for an unknown display.
TextureModel::Control* TextureModel::control(int display) {
  auto it = m_controls.find(display);
  return it == m_controls.end() ? nullptr : it->second.get();
}

void TextureModel::setTextureType(int display, bool isGpu) {
  qCDebug(lcTexture).noquote() << QStringLiteral("setTextureType: display=%1, isGpuTexture=%2").arg(display).arg(isGpu);
  // Done before the session is looked at, so the display's own control changes even when the
  // session is gone.
  ensureControl(display).setTextureType(isGpu);
  if (!sessionAlive() || m_session.peerSupportsMultiUiSession()) return;
  // One UI session per peer: the display the peer shows follows the same texture.
  const std::optional<int> current = m_session.sharedCurrentDisplay();
  // With display 0 set and the shared current display 2, both controls get the type; with 0 and 0
  // the work is already done.
  if (!current || *current == display) return;
  qCDebug(lcTexture).noquote() << QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2").arg(*current).arg(isGpu);
  ensureControl(*current).setTextureType(isGpu);
}

// Called by runCreate when the plugin answers, possibly before anything else has asked for the
// control, which is then made here.
void TextureModel::setRgbaTextureId(int display, int64_t id) { ensureControl(display).setRgbaTextureId(id); }

void TextureModel::setGpuTextureId(int display, int64_t id) { ensureControl(display).setGpuTextureId(id); }

QCoro::Task<void> TextureModel::onRemotePageDispose(bool closeSession) {
  if (!sessionAlive()) co_return;
  // Copies: the maps may change while each destruction is awaited.
  std::vector<std::shared_ptr<PixelbufferTexture>> pixelbuffers;
  for (const auto& [display, texture] : m_pixelbufferTextures) pixelbuffers.push_back(texture);
  std::vector<std::shared_ptr<GpuTexture>> gpus;
  for (const auto& [display, texture] : m_gpuTextures) gpus.push_back(texture);
  // From here on only locals are used, so the loops do not depend on the model or its maps. With
  // closeSession each live texture waits out its own hand-back delay: two displays with both kinds
  // take at least 400 ms at 100 ms each.
  for (const auto& texture : pixelbuffers) co_await texture->destroy(closeSession);
  for (const auto& texture : gpus) co_await texture->destroy(closeSession);
}

std::shared_ptr<PixelbufferTexture> TextureModel::pixelbufferTexture(int display) const {
  auto it = m_pixelbufferTextures.find(display);
  return it == m_pixelbufferTextures.end() ? nullptr : it->second;
}

std::shared_ptr<GpuTexture> TextureModel::gpuTexture(int display) const {
  auto it = m_gpuTextures.find(display);
  return it == m_gpuTextures.end() ? nullptr : it->second;
}

std::vector<int> TextureModel::controlDisplays() const {
  std::vector<int> out;
  for (const auto& [display, control] : m_controls) out.push_back(display);
  return out;
}

std::vector<int> TextureModel::textureDisplays() const {
  std::vector<int> out;
  // The pixel-buffer map speaks for both kinds, since createTextures and removeTextures treat the
  // two maps alike for a display. The result is in ascending order, as std::map iterates by key.
  for (const auto& [display, texture] : m_pixelbufferTextures) out.push_back(display);
  return out;
}

#include "moc_desktop_render_texture.cpp"

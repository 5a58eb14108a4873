/*
 * Passes a session's display and texture changes on to the TextureModel it owns, and answers that
 * model's questions about the peer from the session object. Calls go down through the two
 * overrides, and questions come back through the private TextureSession interface. The session
 * object is held by reference, so it must outlive this model.
 */
#include "models/session_texture_model.h"

#include "context/shared_state.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"

std::unique_ptr<SessionTextureModel> SessionTextureModel::forSession(FFI& ffi) {
  AppContext& app = ffi.app();
  TextureDeps deps;
  deps.core = TextureCore::ofPlatform(app.platformFFI(), &app);
  deps.engine = &app.engine();
  return std::make_unique<SessionTextureModel>(ffi, std::move(deps));
}

// TextureSession is a private base, so the cast to it works only inside the class. m_ffi is
// declared before m_model and is set first, since the answers given to m_model read it.
SessionTextureModel::SessionTextureModel(FFI& ffi, TextureDeps deps)
    : m_ffi(ffi), m_model(std::make_unique<TextureModel>(&ffi, static_cast<TextureSession&>(*this), std::move(deps))) {}

SessionTextureModel::~SessionTextureModel() = default;

void SessionTextureModel::updateCurrentDisplay(int display) {
  // The base call keeps the record of the call; the texture model then does the work.
  SessionTextures::updateCurrentDisplay(display);
  m_model->updateCurrentDisplay(display);
}

void SessionTextureModel::setTextureType(int display, bool gpu) {
  SessionTextures::setTextureType(display, gpu);
  m_model->setTextureType(display, gpu);
}

QString SessionTextureModel::texturePeerId() const { return m_ffi.id; }
QUuid SessionTextureModel::textureSessionId() const { return m_ffi.sessionId; }
int SessionTextureModel::peerDisplayCount() const { return int(m_ffi.ffiModel().peerInfo().displays().size()); }
int SessionTextureModel::peerCurrentDisplay() const { return m_ffi.ffiModel().peerInfo().currentDisplay; }
bool SessionTextureModel::peerSupportsMultiUiSession() const {
  return m_ffi.ffiModel().peerInfo().supportsMultiUiSession;
}

std::optional<int> SessionTextureModel::sharedCurrentDisplay() const {
  const DependencyContainer& container = m_ffi.app().container();
  // Before start the session object has no peer id yet.
  const QString peerId = m_ffi.id;
  // The state is looked up only once it is known to be registered for this peer; otherwise the
  // answer is none, which differs from a display number such as 0 or -1.
  if (peerId.isEmpty() || !container.isRegistered<CurrentDisplayState::Value>(CurrentDisplayState::tag(peerId)))
    return std::nullopt;
  return CurrentDisplayState::find(container, peerId).value();
}

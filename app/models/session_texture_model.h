#pragma once
// The session object's texture seam over the window's video textures: what the session asks of
// its textures (the display on show, a display's texture kind) goes to a TextureModel that reads
// the session's peer information, and the calls stay recorded as before.

#include "models/desktop_render_texture.h"
#include "models/model_call_recorder.h"

#include <memory>
#include <optional>

class FFI;

class SessionTextureModel final : public SessionTextures, private TextureSession {
public:
  // Over the window's platform object and engine, for as long as the session object lives.
  static std::unique_ptr<SessionTextureModel> forSession(FFI& ffi);
  SessionTextureModel(FFI& ffi, TextureDeps deps);
  ~SessionTextureModel() override;

  TextureModel& model() { return *m_model; }

  void updateCurrentDisplay(int display) override;
  void setTextureType(int display, bool gpu) override;

private:
  QString texturePeerId() const override;
  QUuid textureSessionId() const override;
  int peerDisplayCount() const override;
  int peerCurrentDisplay() const override;
  bool peerSupportsMultiUiSession() const override;
  std::optional<int> sharedCurrentDisplay() const override;

  FFI& m_ffi; // owns this model
  std::unique_ptr<TextureModel> m_model;
};

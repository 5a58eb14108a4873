/*
 * Hands the pictures of one display to a reader, either as a pixel buffer that must be
 * acknowledged or by passing them to a registered texture's draw callback. produce draws into
 * back_ first and then calls the texture or swaps the buffers and marks the frame in flight;
 * acknowledge clears that mark, which lets the next swap happen. mutex_ guards the flight state
 * and the counters, textureMutex_ the texture pointers; where both are held, textureMutex_ is
 * taken first.
 */
#include "frames/session_frames.h"

#include "tavrisol_texture.h"

#include <algorithm>

namespace tavrisol {

DisplayFrames::DisplayFrames(int display)
    : display_(display), front_(std::make_unique<Buffer>()), back_(std::make_unique<Buffer>()) {}

size_t DisplayFrames::frameSize() const {
  std::lock_guard lock(mutex_);
  return inFlight_ && !frontEmpty_ ? front_->bytes.size() : 0;
}

const uint8_t* DisplayFrames::frameData() const {
  std::lock_guard lock(mutex_);
  if (!inFlight_ || frontEmpty_ || front_->bytes.empty()) return nullptr;
  return front_->bytes.data();
}

bool DisplayFrames::acknowledge() {
  std::lock_guard lock(mutex_);
  if (!inFlight_) {
    ++counts_.strayAcks;
    return false;
  }
  inFlight_ = false;
  ++counts_.acks;
  return true;
}

bool DisplayFrames::inFlight() const {
  std::lock_guard lock(mutex_);
  return inFlight_;
}

void DisplayFrames::setTexture(TextureKind kind, uintptr_t pointer) {
  std::lock_guard lock(textureMutex_);
  (kind == TextureKind::gpu ? gpu_ : pixelbuffer_) = pointer;
}

DisplayFrames::Produced DisplayFrames::produce(uint64_t frame, int width, int height, bool useTextures,
                                               bool gpuAllowed) {
  bool textureLikely = false;
  if (useTextures) {
    std::lock_guard lock(textureMutex_);
    textureLikely = pixelbuffer_ != 0 || (gpuAllowed && gpu_ != 0);
  }
  // With no texture to draw to and the front buffer still out, a new picture would have nowhere to
  // go, so the drawing is skipped.
  if (!textureLikely && inFlight()) return {};

  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!pattern_ || pattern_->width() != width || pattern_->height() != height)
    pattern_ = std::make_unique<TestPattern>(display_, width, height);
  // back_ is the worker's own: the app only ever reads front_.
  back_->width = width;
  back_->height = height;
  back_->bytes.resize(size_t(width) * size_t(height) * 4);
  pattern_->draw(frame, back_->bytes.data());

  if (textureLikely) {
    std::lock_guard lock(textureMutex_);
    // The pointers may have been withdrawn meanwhile; read them again under the drawing lock.
    std::optional<TextureKind> kind;
    uintptr_t target = 0;
    if (gpuAllowed && gpu_ != 0) {
      kind = TextureKind::gpu;
      target = gpu_;
    } else if (pixelbuffer_ != 0) {
      kind = TextureKind::pixelbuffer;
      target = pixelbuffer_;
    }
    if (kind) {
      auto* t = reinterpret_cast<TavrisolTextureTarget*>(target);
      if (t->draw) t->draw(t->user, back_->bytes.data(), width, height, width * 4);
      Produced result{Outcome::texture, std::nullopt};
      // An empty lastTexture_ differs from either kind, so the first texture frame after a buffer
      // frame is reported as a switch too.
      if (lastTexture_ != kind) result.switchedToGpu = *kind == TextureKind::gpu;
      lastTexture_ = kind;
      std::lock_guard countLock(mutex_);
      ++counts_.textureFrames;
      return result;
    }
  }

  std::lock_guard lock(mutex_);
  // Reached with a frame in flight when the textures were withdrawn after the first check;
  // swapping now would give the worker the buffer being read.
  if (inFlight_) return {};
  std::swap(front_, back_);
  inFlight_ = true;
  frontEmpty_ = false;
  ++counts_.notices;
  lastTexture_.reset();
  return {Outcome::rgba, std::nullopt};
}

bool DisplayFrames::produceEmpty() {
  std::lock_guard lock(mutex_);
  if (inFlight_) return false;
  inFlight_ = true;
  frontEmpty_ = true;
  ++counts_.notices;
  return true;
}

void DisplayFrames::retireInFlight() {
  std::lock_guard lock(mutex_);
  if (!inFlight_) return;
  if (!frontEmpty_) {
    // Moving the unique_ptr leaves the bytes at their address, so a pointer from frameData still
    // holds.
    retired_.push_back(std::move(front_));
    front_ = std::make_unique<Buffer>();
  }
  inFlight_ = false;
  frontEmpty_ = false;
}

DisplayFrames::Counts DisplayFrames::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

} // namespace tavrisol

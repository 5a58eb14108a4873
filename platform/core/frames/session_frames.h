#pragma once
// The frames of one display of a session: a double buffer handed to the app one frame at a time,
// and the textures the app registered for the display.
//
// The app reads the frame in flight (between the frame-ready notice and its acknowledgement) from
// its own thread while the worker prepares the next one in the other buffer; the buffers swap only
// when nothing is in flight, so the worker never writes the buffer the app may be reading.

#include "frames/session_test_pattern.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrisol {

enum class TextureKind { pixelbuffer, gpu };

class DisplayFrames {
public:
  explicit DisplayFrames(int display);

  // App side, any thread.
  size_t frameSize() const; // bytes of the frame in flight; 0 when there is none
  const uint8_t* frameData() const; // the frame in flight; null when there is none
  bool acknowledge(); // false when nothing was in flight
  // Registers a texture pointer, or 0 to withdraw it; returns only when no drawing through the
  // previous pointer is under way, so the caller may free it afterwards.
  void setTexture(TextureKind kind, uintptr_t pointer);

  // Worker side.
  enum class Outcome { busy, rgba, texture };
  struct Produced {
    Outcome outcome = Outcome::busy;
    std::optional<bool> switchedToGpu; // set when the texture in use changed with this frame
  };
  // Draws frame `frame` of the test pattern at the given size, into a registered texture when
  // `useTextures` allows one (a GPU texture only when `gpuAllowed`), else into the free buffer,
  // which becomes the frame in flight. Busy while a frame is in flight and no texture is used.
  Produced produce(uint64_t frame, int width, int height, bool useTextures, bool gpuAllowed);
  // A frame without bytes: the notice goes out, the app finds size 0 and acknowledges it.
  bool produceEmpty();
  // A new window took the stream over: the frame in flight will not be acknowledged by anyone.
  // Its buffer stays alive (the old window may still be reading it) but is no longer used.
  void retireInFlight();
  bool inFlight() const;

  struct Counts {
    uint64_t notices = 0;
    uint64_t acks = 0;
    uint64_t strayAcks = 0; // acknowledgements with nothing in flight
    uint64_t textureFrames = 0;
  };
  Counts counts() const;

private:
  struct Buffer {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
  };

  const int display_;
  mutable std::mutex mutex_;
  std::unique_ptr<Buffer> front_; // the frame in flight, read by the app
  std::unique_ptr<Buffer> back_; // only the worker touches it
  std::vector<std::unique_ptr<Buffer>> retired_;
  bool inFlight_ = false;
  bool frontEmpty_ = false;
  Counts counts_;
  std::unique_ptr<TestPattern> pattern_; // worker only; rebuilt when the size changes

  std::mutex textureMutex_; // held while drawing through a texture pointer
  uintptr_t pixelbuffer_ = 0;
  uintptr_t gpu_ = 0;
  std::optional<TextureKind> lastTexture_; // worker only
};

} // namespace tavrisol

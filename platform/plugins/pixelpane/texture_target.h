#pragma once
// What the texture plugins hand out as a texture's native pointer: the address of a
// TavrisolTextureTarget through which the core draws each frame from its own threads.
//
// The record stays valid for the life of the process, closed or not: a core that was never told 0
// for a display (a session taken over by another window, a crash on the app's side) may still draw
// through the pointer, and a closed texture then drops the frame instead of touching freed memory.
// Closing waits for a draw under way (the texture's mutex), so the pixels go only when no one reads
// them. A closed record keeps no pixels, only a few dozen bytes.

#include <uiengine/texture_registry.h>

#include <cstdint>
#include <memory>

class NativeTextureTarget {
public:
  // A new open record, kept by the process.
  static NativeTextureTarget& make();
  // Records made so far and how many of them are closed (for tests and diagnostics).
  static size_t madeCount();
  static size_t closedCount();

  // The native pointer handed to the core.
  uint64_t pointer() const;
  const std::shared_ptr<uiengine::PixelTexture>& texture() const { return m_texture; }
  // Stops drawing through the pointer; returns once no draw is under way.
  void close();

  NativeTextureTarget(const NativeTextureTarget&) = delete;
  NativeTextureTarget& operator=(const NativeTextureTarget&) = delete;
  ~NativeTextureTarget();

private:
  NativeTextureTarget();
  struct Target; // the C record; first member so its address is the pointer
  std::unique_ptr<Target> m_target;
  std::shared_ptr<uiengine::PixelTexture> m_texture;
};

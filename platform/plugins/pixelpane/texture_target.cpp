/*
 * Makes draw records in C form whose callback passes each frame to a PixelTexture. A record and
 * its texture are made together and handed to a process-wide keeper, which has no way to remove
 * one; closing acts on the texture only, so the record's address stays good.
 */
#include "plugins/pixelpane/texture_target.h"

#include "core/include/tavrisol_texture.h"

#include <mutex>
#include <vector>

struct NativeTextureTarget::Target {
  TavrisolTextureTarget c;
};

namespace {

void drawInto(void* user, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
  static_cast<uiengine::PixelTexture*>(user)->update(rgba, width, height, stride);
}

// Every record ever handed out, so that none is freed while a core may still hold its address.
class TargetKeeper {
public:
  static TargetKeeper& instance() {
    static TargetKeeper keeper;
    return keeper;
  }
  // A growing vector moves only the unique_ptrs, so the returned reference and the address from
  // pointer() do not change.
  NativeTextureTarget& keep(std::unique_ptr<NativeTextureTarget> target) {
    std::lock_guard lock(m_mutex);
    m_targets.push_back(std::move(target));
    return *m_targets.back();
  }
  size_t made() const {
    std::lock_guard lock(m_mutex);
    return m_targets.size();
  }
  size_t closed() const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    // Asked of each texture instead of counted in close(), so a texture closed through texture()
    // is included.
    for (const auto& t : m_targets) n += t->texture()->isClosed() ? 1 : 0;
    return n;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<NativeTextureTarget>> m_targets;
};

} // namespace

NativeTextureTarget::NativeTextureTarget()
    : m_target(std::make_unique<Target>()), m_texture(std::make_shared<uiengine::PixelTexture>()) {
  // A raw pointer is enough here, because m_texture keeps the texture alive as long as the record.
  m_target->c.user = m_texture.get();
  m_target->c.draw = &drawInto;
}

NativeTextureTarget::~NativeTextureTarget() = default;

NativeTextureTarget& NativeTextureTarget::make() {
  return TargetKeeper::instance().keep(std::unique_ptr<NativeTextureTarget>(new NativeTextureTarget()));
}

size_t NativeTextureTarget::madeCount() { return TargetKeeper::instance().made(); }
size_t NativeTextureTarget::closedCount() { return TargetKeeper::instance().closed(); }

uint64_t NativeTextureTarget::pointer() const { return uint64_t(reinterpret_cast<uintptr_t>(&m_target->c)); }

void NativeTextureTarget::close() { m_texture->close(); }

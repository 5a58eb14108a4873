#include "uiengine/keyboard_state.h"

#include "uiengine/key_table.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>

#include <algorithm>

#if QT_CONFIG(xcb)
#include <dlfcn.h>
#endif

Q_LOGGING_CATEGORY(lcEngineKeys, "brisen.engine.keys")

namespace uiengine {
namespace {

constexpr uint32_t kCapsLockKey = 0x70039;
constexpr uint32_t kScrollLockKey = 0x70047;
constexpr uint32_t kNumLockKey = 0x70053;

bool isControlText(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
  });
}

bool isAltGraph(const QKeyEvent& event) {
#if defined(Q_OS_WIN)
  return event.key() == Qt::Key_AltGr;
#else
  const quint32 sym = event.nativeVirtualKey();
  return sym == keysym::isoLevel3Shift || sym == keysym::modeSwitch;
#endif
}

// XKB's indicators of the core keyboard. libX11 is opened at run time: the engine does not link
// it, and a session without X11 (Wayland, offscreen) counts lock-key presses instead.
std::optional<LockModes> xkbLockModes() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->display()) return std::nullopt;
  using GetIndicatorState = int (*)(void* display, unsigned deviceSpec, unsigned* state);
  static constexpr unsigned kUseCoreKbd = 0x0100;
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return std::nullopt;
  auto get = reinterpret_cast<GetIndicatorState>(dlsym(lib, "XkbGetIndicatorState"));
  unsigned state = 0;
  const bool ok = get && get(x11->display(), kUseCoreKbd, &state) == 0;
  dlclose(lib);
  if (!ok) return std::nullopt;
  // The standard indicator map: Caps Lock, Num Lock, Scroll Lock are indicators 1 to 3.
  LockModes modes = 0;
  if (state & 1) modes |= capsLock;
  if (state & 2) modes |= numLock;
  if (state & 4) modes |= scrollLock;
  return modes;
#else
  return std::nullopt;
#endif
}

} // namespace

std::optional<KeyEvent> toKeyEvent(const QKeyEvent& event) {
  const bool press = event.type() == QEvent::KeyPress;
  if (!press && event.type() != QEvent::KeyRelease) return std::nullopt;
  // X11 repeats a held key as release-press pairs; the releases are not real.
  if (!press && event.isAutoRepeat()) return std::nullopt;
  const auto usage = usbHidFromNativeScanCode(event.nativeScanCode());
  if (!usage) return std::nullopt;

  KeyEvent out;
  out.kind = !press ? KeyEventKind::up : event.isAutoRepeat() ? KeyEventKind::repeat : KeyEventKind::down;
  out.physicalKey = *usage;
  out.qtKey = event.key();
  // The keysym tells AltGraph from Alt; the modifier kind and side come from the physical key,
  // since layouts give modifier keys other keysyms (Shift+Alt is Meta_L on some).
  out.logicalKey = isAltGraph(event) ? LogicalKey::altGraph : modifierOfPhysicalKey(*usage);
  if (press) out.character = isControlText(event.text()) ? QString() : event.text();
  out.timeStamp = int64_t(event.timestamp());
  return out;
}

KeyboardState::KeyboardState() : m_lockSource(xkbLockModes) {}

KeyboardState::KeyboardState(LockSource lockSource) : m_lockSource(std::move(lockSource)) {}

std::optional<KeyEvent> KeyboardState::apply(const QKeyEvent& event) {
  auto key = toKeyEvent(event);
  if (!key) return std::nullopt;
  return apply(*key);
}

std::optional<KeyEvent> KeyboardState::apply(KeyEvent event) {
  const auto it = std::find_if(m_held.begin(), m_held.end(),
                               [&](const Held& h) { return h.physicalKey == event.physicalKey; });
  if (event.isUp()) {
    if (it == m_held.end()) return std::nullopt;
    // The key-up names the key as its key-down did (a layout switch in between changes nothing).
    event.logicalKey = it->logicalKey;
    m_held.erase(it);
    return event;
  }
  if (event.isDown()) {
    switch (event.physicalKey) {
    case kCapsLockKey: m_countedLocks ^= capsLock; break;
    case kNumLockKey: m_countedLocks ^= numLock; break;
    case kScrollLockKey: m_countedLocks ^= scrollLock; break;
    default: break;
    }
  }
  // A repeat of a key pressed before focus came is held from now on, so its key-up is reported.
  if (it == m_held.end()) hold(event);
  return event;
}

void KeyboardState::hold(const KeyEvent& event) {
  m_held.push_back({event.physicalKey, event.logicalKey, event.qtKey});
}

std::vector<KeyEvent> KeyboardState::releaseAll(int64_t timeStamp) {
  std::vector<KeyEvent> ups;
  ups.reserve(m_held.size());
  for (const Held& h : m_held) {
    KeyEvent up;
    up.kind = KeyEventKind::up;
    up.physicalKey = h.physicalKey;
    up.logicalKey = h.logicalKey;
    up.qtKey = h.qtKey;
    up.timeStamp = timeStamp;
    ups.push_back(up);
  }
  m_held.clear();
  if (!ups.empty()) qCDebug(lcEngineKeys) << "released" << ups.size() << "held keys";
  return ups;
}

std::vector<uint32_t> KeyboardState::heldPhysicalKeys() const {
  std::vector<uint32_t> keys;
  for (const Held& h : m_held) keys.push_back(h.physicalKey);
  return keys;
}

std::set<LogicalKey> KeyboardState::heldLogicalKeys() const {
  std::set<LogicalKey> keys;
  for (const Held& h : m_held) keys.insert(h.logicalKey);
  return keys;
}

bool KeyboardState::isPhysicalKeyHeld(uint32_t usage) const {
  return std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return h.physicalKey == usage; });
}

bool KeyboardState::isLogicalKeyHeld(LogicalKey key) const {
  return std::any_of(m_held.begin(), m_held.end(), [&](const Held& h) { return h.logicalKey == key; });
}

bool KeyboardState::isAltPressed() const { return isPhysicalKeyHeld(hid::altLeft) || isPhysicalKeyHeld(hid::altRight); }
bool KeyboardState::isControlPressed() const {
  return isPhysicalKeyHeld(hid::controlLeft) || isPhysicalKeyHeld(hid::controlRight);
}
bool KeyboardState::isShiftPressed() const {
  return isPhysicalKeyHeld(hid::shiftLeft) || isPhysicalKeyHeld(hid::shiftRight);
}
bool KeyboardState::isMetaPressed() const { return isPhysicalKeyHeld(hid::metaLeft) || isPhysicalKeyHeld(hid::metaRight); }

LockModes KeyboardState::lockModes() const {
  if (m_lockSource)
    if (auto modes = m_lockSource()) return *modes;
  return m_countedLocks;
}

} // namespace uiengine

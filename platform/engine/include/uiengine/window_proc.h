#pragma once
// Messages of the top-level window that hosts an engine's view, and the delegates through which
// plugins see them before the window itself does (to consume a close request, for instance).

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace uiengine {

enum WindowMessage : uint32_t {
  kMessageNonClientCreate = 1, // long: the creating object
  kMessageDestroy,
  kMessageClose,
  kMessageSize, // long: width in the low 16 bits, height in the next 16
  kMessageActivate, // word: 1 active
  kMessageShowWindow, // word: 1 shown, 0 hidden
  kMessageFontChange,
  kMessageTimer, // word: the timer id
  kMessageDpiChanged, // long: const QRect* suggested frame
  kMessageCopyData, // long: the host's block of copied data
};

// Answers a result to consume the message, or nothing to let the window handle it.
using TopLevelWindowProcDelegate =
    std::function<std::optional<intptr_t>(QWidget* window, uint32_t message, uintptr_t word, intptr_t param)>;

} // namespace uiengine

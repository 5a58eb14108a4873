/*
 * Names the physical key of a key press by way of its USB HID usage, whatever the keyboard layout.
 */
#include "widgets/keyboard_shortcuts/shortcut_utils.h"

#include "models/shortcut_config.h"

#include <uiengine/key_table.h>

#include <QKeyEvent>

std::optional<QString> shortcutKeyNameForEvent(const QKeyEvent& event) {
  const std::optional<uint32_t> usage = uiengine::usbHidFromNativeScanCode(event.nativeScanCode());
  if (!usage) return std::nullopt;
  return physicalKeyName(*usage);
}

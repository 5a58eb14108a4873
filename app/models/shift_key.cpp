#include "models/shift_key.h"

#include <QKeyEvent>

ShiftSide shiftSideOf(quint32 nativeVirtualKey, quint32 nativeScanCode) {
  using C = ShiftKeyCodes;
  // Only ever asked of a Shift key, so one platform's codes never stand for another key of the other.
  switch (nativeVirtualKey) {
  case C::kX11LeftShiftSym:
  case C::kWindowsLeftShiftKey: return ShiftSide::left;
  case C::kX11RightShiftSym:
  case C::kWindowsRightShiftKey: return ShiftSide::right;
  default: break;
  }
  switch (nativeScanCode) {
  case C::kX11LeftShift:
  case C::kWindowsLeftShift: return ShiftSide::left;
  case C::kX11RightShift:
  case C::kWindowsRightShift: return ShiftSide::right;
  default: return ShiftSide::unknown;
  }
}

ShiftSide shiftSideOf(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Shift) return ShiftSide::unknown;
  return shiftSideOf(event.nativeVirtualKey(), event.nativeScanCode());
}

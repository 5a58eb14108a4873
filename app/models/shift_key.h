#pragma once
// Which of the two Shift keys a key event is about. Qt reports Shift without its side; the
// platform's own codes tell it: X11's key symbol (native virtual key) or key code (native scan
// code), Windows' virtual key or scan code.

#include <QtGlobal>

class QKeyEvent;

enum class ShiftSide { left, right, unknown };

struct ShiftKeyCodes {
  static constexpr quint32 kX11LeftShiftSym = 0xFFE1;
  static constexpr quint32 kX11RightShiftSym = 0xFFE2;
  static constexpr quint32 kX11LeftShift = 50;
  static constexpr quint32 kX11RightShift = 62;
  static constexpr quint32 kWindowsLeftShiftKey = 0xA0;
  static constexpr quint32 kWindowsRightShiftKey = 0xA1;
  static constexpr quint32 kWindowsLeftShift = 0x2A;
  static constexpr quint32 kWindowsRightShift = 0x36;
};

// The side of a Shift press or release from its native codes; unknown for any other key and where
// the platform gives no codes (as the offscreen one).
ShiftSide shiftSideOf(quint32 nativeVirtualKey, quint32 nativeScanCode);
ShiftSide shiftSideOf(const QKeyEvent& event);

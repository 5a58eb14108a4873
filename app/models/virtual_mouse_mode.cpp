#include "models/virtual_mouse_mode.h"

void VirtualMouseMode::setShowVirtualMouse(bool on) {
  if (m_showVirtualMouse == on) return;
  m_showVirtualMouse = on;
  emit changed();
}

void VirtualMouseMode::setShowVirtualJoystick(bool on) {
  if (m_showVirtualJoystick == on) return;
  m_showVirtualJoystick = on;
  emit changed();
}

void VirtualMouseMode::setVirtualMouseScale(double scale) {
  if (m_virtualMouseScale == scale) return;
  m_virtualMouseScale = scale;
  emit changed();
}

#include "moc_virtual_mouse_mode.cpp"

/*
 * Changes the scale and emits changed() only when the value differs.
 */
#include "models/virtual_mouse_mode.h"

void VirtualMouseMode::setVirtualMouseScale(double scale) {
  if (m_virtualMouseScale == scale) return;
  m_virtualMouseScale = scale;
  emit changed();
}

#include "moc_virtual_mouse_mode.cpp"

#pragma once
// The mobile clients' virtual mouse: two flags and a scale that every session's event model keeps.
// Nothing on the desktop reads or changes them; they are kept so that the session's state has the
// same shape everywhere.

#include <QObject>
#include <QPointer>

#include <utility>

class VirtualMouseMode : public QObject {
  Q_OBJECT
public:
  // The event model that made it (held weakly).
  explicit VirtualMouseMode(QObject* owner = nullptr) : m_owner(owner) {}

signals:
  void changed();

private:
  QPointer<QObject> m_owner;
  bool m_showVirtualMouse = false;
  bool m_showVirtualJoystick = false;
  double m_virtualMouseScale = 1.0;

  QObject* owner() const { return m_owner.data(); }
  bool showVirtualMouse() const { return m_showVirtualMouse; }
  bool showVirtualJoystick() const { return m_showVirtualJoystick; }
  double virtualMouseScale() const { return m_virtualMouseScale; }
  void setVirtualMouseScale(double scale);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QObject* owner(const VirtualMouseMode& self) { return self.owner(); }
    static bool showVirtualMouse(const VirtualMouseMode& self) { return self.showVirtualMouse(); }
    static bool showVirtualJoystick(const VirtualMouseMode& self) { return self.showVirtualJoystick(); }
    static double virtualMouseScale(const VirtualMouseMode& self) { return self.virtualMouseScale(); }
    static void setVirtualMouseScale(VirtualMouseMode& self, double scale) { self.setVirtualMouseScale(scale); }
  };
};

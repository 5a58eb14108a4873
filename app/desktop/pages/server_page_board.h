#pragma once
// The connection manager's permission board: the toggles with which the local user grants or
// withdraws what a connected remote-desktop or camera client may do.

#include "models/cm_click_time.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class FFI;
class QGridLayout;
struct Client;

// One permission: a white icon on a tile coloured by its state. Taps are ignored unless changeable.
class PermissionToggle : public QAbstractButton {
  Q_OBJECT
public:
  PermissionToggle(const QString& name, const QString& iconAsset, QWidget* parent = nullptr);
  QString name() const { return objectName(); }
  bool granted() const { return m_granted; }
  bool changeable() const { return m_changeable; }
  void setState(bool granted, bool changeable, const QString& label, const QString& onOff);
  QColor tileColor() const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QString m_iconAsset;
  bool m_granted = false;
  bool m_changeable = true;
};

class PrivilegeBoard : public QWidget {
  Q_OBJECT
public:
  static constexpr int kHeight = 160;
  static constexpr int kColumns = 4;

  PrivilegeBoard(FFI& ffi, int64_t connId, QWidget* parent = nullptr);

private:
  void rebuild();
  void onTap(PermissionToggle* toggle);

  QPointer<FFI> m_ffi;
  int64_t m_connId;
  CmWallClock m_wallClock;
  QGridLayout* m_grid = nullptr;
  std::vector<PermissionToggle*> m_toggles;

  // The clock clicks are noted by; the system's when none is set.
  void setWallClock(CmWallClock clock) { m_wallClock = std::move(clock); }

  std::vector<PermissionToggle*> toggles() const { return m_toggles; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void setWallClock(PrivilegeBoard& self, CmWallClock clock) { self.setWallClock(clock); }
    static std::vector<PermissionToggle*> toggles(const PrivilegeBoard& self) { return self.toggles(); }
  };
};

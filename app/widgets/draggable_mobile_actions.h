#pragma once
// The floating bar of a session with a mobile peer: back, home and recent apps for the peer, and
// hide for the bar itself. The whole bar is its drag handle; its position is the window's stored
// mobile-actions position.

#include "widgets/overlay.h"

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QToolButton;

struct MobileActionsCallbacks {
  std::function<void()> onBackPressed = {};
  std::function<void()> onHomePressed = {};
  std::function<void()> onRecentPressed = {};
  std::function<void()> onHidePressed = {};
};

class DraggableMobileActions : public Draggable {
  Q_OBJECT
public:
  static constexpr double kWidth = 200;
  static constexpr double kHeight = 45;

  DraggableMobileActions(double scale, DraggableKeyPosition& position, MobileActionsCallbacks callbacks,
                         QWidget* overlay);

  // The bar's scale for a canvas scale: twice it, and at least 0.85.
  static double scaleFor(double canvasScale);
  // Where the bar goes before it shows: an invalid position at the bottom centre of the window,
  // any other kept inside it.
  static void place(DraggableKeyPosition& position, double scale, QSizeF window);

private:
  // back, home, recent apps, hide; in the row's order.
  QList<QToolButton*> buttons() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QList<QToolButton*> buttons(const DraggableMobileActions& self) { return self.buttons(); }
  };
};

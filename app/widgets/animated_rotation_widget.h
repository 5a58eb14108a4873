#pragma once
// Spinning buttons: one turn per tap (the home page's refresh-password button), and one that keeps
// turning while its caller's flag is on (the peer tabs' refresh).

#include "foundation/rx.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;
class QVariantAnimation;

// The child drawn rotated by `turns()` full turns; changes of turns animate over 200 ms.
class RotatingBox : public QWidget {
  Q_OBJECT
public:
  static constexpr int kTurnMs = 200;
  RotatingBox(QWidget* child, QWidget* parent = nullptr);

  void addTurn();

signals:
  void turnFinished();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // What the box draws under its child, turned with it.
  virtual void paintBox(QPainter&) {}

private:
  double turns() const { return m_turns; } // the target
  double shownTurns() const { return m_shown; } // where the animation is now

  QWidget* m_child;
  QVariantAnimation* m_animation;
  double m_turns = 0;
  double m_shown = 0;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static double turns(const RotatingBox& self) { return self.turns(); }
    static double shownTurns(const RotatingBox& self) { return self.shownTurns(); }
  };
};

class AnimatedRotationWidget : public RotatingBox {
  Q_OBJECT
public:
  AnimatedRotationWidget(QWidget* child, std::function<void()> onPressed, std::function<void(bool)> onHover = {},
                         QWidget* parent = nullptr);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  std::function<void()> m_onPressed;
  std::function<void(bool)> m_onHover;
};

// While hovered, its box (insets 4 and a horizontal margin of 1) takes `hoverColor` with
// rounded corners.
class RefreshWidget : public RotatingBox {
  Q_OBJECT
public:
  static constexpr int kHoverRadius = 6;
  RefreshWidget(QWidget* child, std::function<void()> onPressed, Rx<bool>& spinning, QColor hoverColor,
                QWidget* parent = nullptr);

  // A switch of the theme brings its own background.
  void setHoverColor(const QColor& color);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintBox(QPainter& p) override;

private:
  bool isHovered() const { return m_hovered; }

  std::function<void()> m_onPressed;
  Rx<bool>& m_spinning;
  QColor m_hoverColor;
  bool m_hovered = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isHovered(const RefreshWidget& self) { return self.isHovered(); }
  };
};

/*
 * The look follows from two observable flags, and the callback runs on a completed tap. The tests
 * reach the same flags the mouse handlers write.
 */
#pragma once
// The home page's fixed-width button: 150 wide, white label, blue while pressed.

#include "foundation/rx.h"

#include <QString>
#include <QWidget>

#include <functional>

class AppContext;
class QLabel;

class FixedWidthButton : public QWidget {
  Q_OBJECT
public:
  // The label is a translation key. An empty onTap is allowed: the button still shows its pressed
  // state but calls nothing.
  FixedWidthButton(AppContext& app, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

  QColor fillColor() const;
  QColor borderColor() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  std::function<void()> m_onTap;
  QLabel* m_label = nullptr;
  // The constructor subscribes to both flags, so any change, also one made through TestAccess,
  // repaints the button.
  Rx<bool> m_hovered{false};
  Rx<bool> m_pressed{false};

  Rx<bool>& hovered() { return m_hovered; }
  Rx<bool>& pressed() { return m_pressed; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static Rx<bool>& hovered(FixedWidthButton& self) { return self.hovered(); }
    static Rx<bool>& pressed(FixedWidthButton& self) { return self.pressed(); }
  };
};

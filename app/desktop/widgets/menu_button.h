#pragma once
// The small toolbar button that opens a menu: a rounded button over its child (usually an icon)
// that takes the hover colour while the pointer is on it, with a tooltip after 300 ms.

#include <QColor>
#include <QMargins>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class MenuButton : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kTooltipWait{300};
  static constexpr int kRadius = 8;

  // `tooltip` is shown as given (callers translate it); `padding` lies around the button.
  MenuButton(std::function<void()> onPressed, QColor color, QColor hoverColor, QWidget* child, QString tooltip,
             QMargins padding = {}, QWidget* parent = nullptr);

  // The button's own rectangle, inside the padding.
  QRect buttonRect() const;
  // The colour the button shows now.
  QColor currentColor() const { return m_hover ? m_hoverColor : m_color; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void setHover(bool hover);
  void showTooltip();

  std::function<void()> m_onPressed;
  QColor m_color;
  QColor m_hoverColor;
  QString m_tooltip;
  QMargins m_padding;
  bool m_hover = false;
  bool m_pressed = false;
  QTimer m_tooltipTimer;

  bool isHovered() const { return m_hover; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isHovered(const MenuButton& self) { return self.isHovered(); }
  };
};

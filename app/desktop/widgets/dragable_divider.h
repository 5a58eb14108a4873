#pragma once
// The column divider of the file list: a 1-wide translucent grey line with the left-right resize
// cursor; a drag over it reports its horizontal distance.

#include <QMargins>
#include <QWidget>

#include <functional>

class DraggableDivider : public QWidget {
  Q_OBJECT
public:
  static constexpr QRgb kColor = 0xC8B1AFAF;
  DraggableDivider(std::function<void(double dx)> onPointerMove, QMargins insets = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  std::function<void(double)> m_onMove;
  QMargins m_insets;
  double m_lastX = 0;
};

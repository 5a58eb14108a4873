#pragma once
// The app's small symbols, drawn with QPainter on a 24-unit grid after the Material symbols of the
// same names: one colour, any size, no asset files.

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

enum class DrawnIcon { cancel, hourglass, checkCircle, adminSettings, info, close, chat, hardDrive };

// The symbol's outline on the 24 × 24 grid, to be filled.
QPainterPath drawnIconPath(DrawnIcon icon);
// The symbol at size × size logical pixels in the colour, sharp at the device pixel ratio.
QPixmap drawnIcon(DrawnIcon icon, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// A widget that shows one symbol filling its square, in its colour.
class DrawnIconWidget : public QWidget {
public:
  DrawnIconWidget(DrawnIcon icon, QColor color, int size, QWidget* parent = nullptr);
  QColor color() const { return m_color; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  DrawnIcon m_icon;
  QColor m_color;
};

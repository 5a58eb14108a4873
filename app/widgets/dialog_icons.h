#pragma once
// The symbols of the session dialogs, fields and overlays, drawn with QPainter strokes on a 24-unit
// grid after the Material symbols of the same names: one colour, any size, no asset files.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

enum class DialogIcon {
  password, // a key
  accountCircle,
  lockOutline,
  visibility,
  visibilityOff,
  check,
  close,
  warning,
  info,
  chatBubble,
  arrowBack,
  home,
  moreHoriz,
  arrowDown,
  expandMore,
  email, // an envelope
};

QPixmap dialogIconPixmap(DialogIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
QIcon dialogIcon(DialogIcon icon, const QColor& color, int size = 24);

// A fixed-size widget showing one symbol.
class DialogIconWidget : public QWidget {
public:
  DialogIconWidget(DialogIcon icon, QColor color, int size, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  DialogIcon m_icon;
  QColor m_color;
};

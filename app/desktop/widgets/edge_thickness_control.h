#pragma once
// The slider that sets how thick the edge band of edge scrolling is, in whole pixels from 20 to 150,
// and the value thumb it shares with the custom-scale slider: a rounded box that shows the value.
// The control only shows and reports a value; each caller reads and stores it itself.

#include <QColor>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QSlider>
#include <QString>

#include <functional>
#include <optional>

class AppContext;
class QPainter;
struct ColorScheme;

// A slider thumb that shows the value it stands for: the slider position t (0 to 1) read as a number
// of the range (or through a formatter) followed by a unit.
class RectValueThumbShape {
public:
  using Formatter = std::function<QString(double t)>;
  static constexpr QRgb kFallbackColor = 0xFF448AFF; // blue accent
  static constexpr int kLabelPixelSize = 12;
  static constexpr int kLabelWeight = 600;
  static constexpr double kLabelMaxWidth = 48;

  RectValueThumbShape(double min, double max, QString unit, Formatter formatter = {}, double width = 52,
                      double height = 24, double radius = 4);

  QSizeF preferredSize() const { return {m_width, m_height}; }
  // formatter(t), else min + t × (max − min) rounded half away from zero; then the unit.
  QString label(double t) const;
  // The box centred on `centre`, filled with `color`, the label in white over it.
  void paint(QPainter& painter, QPointF centre, double t, QColor color) const;
  // The disabled thumb colour blended toward the thumb colour by how enabled the slider is (0 to 1);
  // the thumb colour alone without a disabled one; blue accent without either.
  static QColor thumbColor(std::optional<QColor> disabledThumb, std::optional<QColor> thumb, double enabled);

private:
  double m_min;
  double m_max;
  QString m_unit;
  Formatter m_formatter;
  double m_width;
  double m_height;
  double m_radius;

  double radius() const { return m_radius; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static double radius(const RectValueThumbShape& self) { return self.radius(); }
  };
};

class EdgeThicknessControl : public QSlider {
  Q_OBJECT
public:
  static constexpr int kMin = 20;
  static constexpr int kMax = 150;
  static constexpr double kTrackHeight = 4;

  // No onChanged: the slider is disabled. No colour scheme: the window theme's.
  EdgeThicknessControl(AppContext& app, double value, std::function<void(double)> onChanged,
                       const ColorScheme* colorScheme = nullptr, QWidget* parent = nullptr);

  // A new value from the caller; onChanged is not called.
  void setThickness(double value);
  void setOnChanged(std::function<void(double)> onChanged);

  // The value rounded, with "px": what the thumb shows and what is read out.
  QString semanticValueText() const;
  // Where the thumb stands: its slider position and its centre.
  double position() const;
  QPointF thumbCentre() const;
  QColor thumbColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void readTheme();
  int valueAt(double x) const;
  double trackLeft() const;
  double trackRight() const;
  void showValue();

  AppContext& m_app;
  std::optional<QColor> m_primaryOverride;
  RectValueThumbShape m_shape;
  std::function<void(double)> m_onChanged;
  double m_value = kMin;
  bool m_settingValue = false;
  QColor m_primary;
  QColor m_disabledThumb;
  QColor m_disabledActiveTrack;
  QColor m_disabledInactiveTrack;

  QString thumbLabel() const { return m_shape.label(position()); }

  double thickness() const { return m_value; }
  const RectValueThumbShape& shape() const { return m_shape; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString thumbLabel(const EdgeThicknessControl& self) { return self.thumbLabel(); }
    static double thickness(const EdgeThicknessControl& self) { return self.thickness(); }
    static const RectValueThumbShape& shape(const EdgeThicknessControl& self) { return self.shape(); }
  };
};

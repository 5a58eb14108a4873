#pragma once
// A spinning arc for work of unknown length, in the theme's primary colour (or a given one). It
// animates only while it is visible.

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

class AppContext;

class CircularProgressIndicator : public QWidget {
  Q_OBJECT
public:
  explicit CircularProgressIndicator(AppContext& app, QWidget* parent = nullptr);
  // With a fixed colour, for places that are not themed (a toast brings its own).
  explicit CircularProgressIndicator(QColor color, QWidget* parent = nullptr);

  void setStrokeWidth(double width);

  QSize sizeHint() const override { return {36, 36}; }
  QSize minimumSizeHint() const override { return {36, 36}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  bool isAnimating() const { return m_timer.isActive(); }
  double strokeWidth() const { return m_strokeWidth; }

  void init();
  void refreshColor();

  AppContext* m_app = nullptr;
  std::optional<QColor> m_fixedColor;
  QColor m_color;
  double m_strokeWidth = 4;
  int m_step = 0;
  QTimer m_timer;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isAnimating(const CircularProgressIndicator& self) { return self.isAnimating(); }
    static double strokeWidth(const CircularProgressIndicator& self) { return self.strokeWidth(); }
  };
};

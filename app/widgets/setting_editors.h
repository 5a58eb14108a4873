#pragma once
// The trackpad speed and custom image quality editors, shared by the settings page and the session
// dialogs. Both report through debounced reports: a callback runs once, one second after the value
// last changed.

#include "widgets/common_elements.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QSlider>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppContext;
class QCheckBox;
class QLabel;
class SliderStoredValue;

// Gives its target the last value it was given, one second after the last change. Owned by the
// window, not by the editor: a pending report still runs after the editor has gone.
class DebouncedReport : public QObject {
  Q_OBJECT
public:
  static constexpr int kDelayMs = 1000;
  // Lives until the window ends or, once `editor` is gone, until no report is pending.
  DebouncedReport(AppContext& app, QObject* editor, double last, std::function<void(double)> target);
  void give(double value);
  // Whether a report is still to go out.
  bool pending() const { return m_timer.isActive(); }
  // The value the target holds now, as read elsewhere (after a refused write): later values are
  // compared with it. A pending report is left as it is.
  void settle(double value);

private:
  void fire();
  void releaseWhenIdle();

  QPointer<QObject> m_editor;
  double m_last;
  std::function<void(double)> m_target;
  QTimer m_timer;
};

// A slider over fixed steps: min, min + step, ... min + divisions * step.
class ValueSlider : public QSlider {
  Q_OBJECT
public:
  ValueSlider(double min, double step, int divisions, QWidget* parent = nullptr);
  double value() const { return m_min + m_step * QSlider::value(); }
  void setRange(double min, double step, int divisions);
  // Puts the handle on the step nearest the value, quietly.
  void setValueQuietly(double value);

signals:
  void moved(double value);

protected:
  void wheelEvent(QWheelEvent* event) override;

private:
  double maxValue() const { return m_min + m_step * maximum(); }
  double minValue() const { return m_min; }
  // Moves the handle as a drag would (the report follows).
  void moveTo(double value);

  double m_min;
  double m_step;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static double maxValue(const ValueSlider& self) { return self.maxValue(); }
    static double minValue(const ValueSlider& self) { return self.minValue(); }
    static void moveTo(ValueSlider& self, double value) { self.moveTo(value); }
  };
};

using TrackpadSpeedHolder = std::shared_ptr<SimpleWrapper<int>>;

class TrackpadSpeedWidget : public QWidget {
  Q_OBJECT
public:
  static constexpr int kMin = 10;
  static constexpr int kMax = 1000;

  TrackpadSpeedWidget(AppContext& app, TrackpadSpeedHolder value, std::function<void(int)> onDebouncer = {},
                      std::function<void(const QString&)> onTextChanged = {},
                      std::function<void(const QString&)> onSubmit = {}, QWidget* parent = nullptr);

  void updateValue(int value);
  // Shows a speed stored elsewhere (a write that was refused), reporting nothing.
  void showSpeed(int value);
  // Makes what the slider shows after the writes of its reports (SliderStoredValue): the speed
  // `readStored` reads, once the slider is let go and no report is still to go out.
  QPointer<SliderStoredValue> followStore(std::function<int()> readStored);
  void updateTextValue(const QString& text);
  void submitTextValue(const QString& text);

private:
  ValueSlider* slider() const { return m_slider; }
  QLineEdit* field() const { return m_field; }
  void rebuild();

  TrackpadSpeedHolder m_value;
  std::function<void(const QString&)> m_onTextChanged;
  std::function<void(const QString&)> m_onSubmit;
  bool m_hasDebouncer = false;
  DebouncedReport* m_debouncerSpeed = nullptr;
  ValueSlider* m_slider = nullptr;
  QLineEdit* m_field = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static ValueSlider* slider(const TrackpadSpeedWidget& self) { return self.slider(); }
    static QLineEdit* field(const TrackpadSpeedWidget& self) { return self.field(); }
  };
};

// The quality row (slider, percent, "Bitrate" and, when allowed, "More") and the frame-rate row.
// A null callback disables its slider.
QWidget* customImageQualityWidget(AppContext& app, double initQuality, double initFps,
                                  std::function<void(double)> setQuality, std::function<void(double)> setFps,
                                  bool showFps, bool showMoreQuality);
// The same, bound to the user defaults "custom_image_quality" and "custom-fps".
QWidget* customImageQualitySetting(AppContext& app);

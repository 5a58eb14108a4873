#pragma once
// Two ways of the display menu to change how big the remote screen is seen: the screen adjustor,
// which fits the session window around the remote display at one remote pixel per screen pixel,
// and the custom-scale controls, a zoom slider with two nudge buttons for the view style "custom".

#include "desktop/widgets/remote_toolbar_kit.h"
#include "common/window_size_service.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppContext;
class FFI;
class QAbstractButton;
class RectValueThumbShape;
class SessionTimer;

namespace remote_toolbar {

// What the adjusted frame is computed from; lengths of the window and the screen in physical
// pixels, the rest logical.
struct AdjustFrameInput {
  std::optional<ScreenInfo> screen;
  QRectF windowFrame; // the window's present frame
  QSizeF viewSize; // the view inside it
  bool fullscreen = false;
  double borderWidth = 0;
  double tabBarHeight = 28; // while not in full screen
  int displayWidth = 1080;
  int displayHeight = 720;
  double canvasScale = 1;
};
// The frame (left, top, right, bottom) that shows the remote display whole, centred on the present
// window and kept inside the work area; none when it does not fit. With `forMenu` a window in full
// screen is predicted as it will be after leaving full screen.
std::optional<QRectF> getAdjustedWindowFrame(const AdjustFrameInput& input, bool forMenu);

class ScreenAdjustor {
public:
  // The window as the adjustor sees it; each defaults to this window's own services. A failing
  // call throws.
  struct WindowOps {
    std::function<std::optional<QSizeF>()> viewSize; // logical; none without a view
    std::function<ScreenInfo()> currentScreen;
    std::function<QCoro::Task<QRectF>()> getFrame;
    std::function<QCoro::Task<void>(QRectF)> setFrame; // left, top, width, height
    std::function<QCoro::Task<bool>()> isMaximized;
    std::function<int()> remoteCount; // session tabs of the window
  };

  ScreenAdjustor(FFI& ffi, std::function<void()> exitFullscreen);
  ~ScreenAdjustor();

  // "Adjust Window" and a divider when the window can be fitted, else nothing.
  QCoro::Task<std::vector<MenuEntry>> adjustWindow();
  QCoro::Task<bool> isWindowCanBeAdjusted();
  QCoro::Task<void> doAdjustWindow();
  QCoro::Task<void> updateScreen();
  bool isFullscreen() const;
  // None when the window could not be asked.
  QCoro::Task<std::optional<bool>> isWindowMaximized();

private:
  QCoro::Task<std::optional<QRectF>> adjustedFrame(QSizeF view, bool forMenu);

  QPointer<FFI> m_ffi;
  std::function<void()> m_exitFullscreen;
  WindowOps m_ops;
  std::optional<ScreenInfo> m_screen;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  // Owns the timers of this adjustor's pauses, which end with it: the last member, so the first to go.
  QObject m_pauses;

  WindowOps& ops() { return m_ops; }

  const std::optional<ScreenInfo>& screen() const { return m_screen; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static WindowOps& ops(ScreenAdjustor& self) { return self.ops(); }
    static const std::optional<ScreenInfo>& screen(const ScreenAdjustor& self) { return self.screen(); }
  };
};

// The zoom slider: 995 steps from 0 to 1, its thumb showing the percent.
class CustomScaleSlider : public QWidget {
  Q_OBJECT
public:
  static constexpr int kDivisions = 995;
  CustomScaleSlider(AppContext& app, std::function<void(double)> onChanged, QWidget* parent = nullptr);
  ~CustomScaleSlider() override;
  void setPosition(double pos);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  double positionAt(double x) const;
  AppContext& m_app;
  std::function<void(double)> m_onChanged;
  std::unique_ptr<RectValueThumbShape> m_shape;
  double m_pos = 0;

  QString thumbLabel() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString thumbLabel(const CustomScaleSlider& self) { return self.thumbLabel(); }
  };
};

// The custom-scale controls of the display menu: "Decrease", the slider, "Increase". A new percent
// is stored and applied 300 ms after the last change; closing the controls applies a pending one
// at once, unless the session is closed.
class CustomScaleControls : public QWidget {
  Q_OBJECT
public:
  static constexpr std::chrono::milliseconds kDebounce{300};
  CustomScaleControls(AppContext& app, FFI& ffi, std::function<void(int)> onChanged = {}, QWidget* parent = nullptr);
  ~CustomScaleControls() override;

  void onSliderChanged(double pos);
  void nudgeScale(int delta);
  // Reads the stored percent into the controls (they do so once after they are first shown).
  QCoro::Task<void> loadStoredPercent();

private:
  void feed(int percent);
  void flush();

  AppContext& m_app;
  QPointer<FFI> m_ffi;
  std::function<void(int)> m_onChanged;
  int m_scaleValue = 100;
  double m_pos = 0;
  std::optional<int> m_pending;
  std::unique_ptr<SessionTimer> m_debouncer;
  CustomScaleSlider* m_slider = nullptr;
  QAbstractButton* m_decrease = nullptr;
  QAbstractButton* m_increase = nullptr;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  int scaleValue() const { return m_scaleValue; }
  double sliderPosition() const { return m_pos; }
  bool hasPending() const { return m_pending.has_value(); }
  QAbstractButton* decreaseButton() const { return m_decrease; }
  QAbstractButton* increaseButton() const { return m_increase; }

  CustomScaleSlider* slider() const { return m_slider; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int scaleValue(const CustomScaleControls& self) { return self.scaleValue(); }
    static double sliderPosition(const CustomScaleControls& self) { return self.sliderPosition(); }
    static bool hasPending(const CustomScaleControls& self) { return self.hasPending(); }
    static QAbstractButton* decreaseButton(const CustomScaleControls& self) { return self.decreaseButton(); }
    static QAbstractButton* increaseButton(const CustomScaleControls& self) { return self.increaseButton(); }
    static CustomScaleSlider* slider(const CustomScaleControls& self) { return self.slider(); }
  };
};

// Stores the percent, turns the view style to "custom" when it is not, applies it to the canvas,
// then calls back (when given). Failures are logged.
QCoro::Task<void> applyScale(QPointer<FFI> ffi, int percent, std::function<void(int)> onChanged);

} // namespace remote_toolbar

#pragma once
// The remote image of a session page: the session's frames, painted from the image model's one
// copy of the frame or shown as the display textures, placed and scaled from the canvas, with or
// without scroll bars; the mouse cursor over it; the remote cursor drawn by the page; and the
// re-application of the view style when the room or the pixel ratio changes.
//
// Frames are never copied here: the image surface takes the model's current image afresh on each
// paint and QPainter scales it on the way; a new frame of the same size only repaints.

#include "foundation/rx.h"
#include "native/custom_cursor.h"

#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CanvasModel;
class FFI;
class InputModel;
class QImage;
class QPainter;
class QScrollBar;
class ImageScrollView;

namespace uiengine {
class Engine;
}

// How an image drawn at a scale is filtered: none at 1:1 (within 0.001), medium for other scales,
// high for magnification above 10. Texture boxes use low unless the view style is "original".
enum class ImageFilterQuality { none, low, medium, high };
ImageFilterQuality imageFilterQuality(double scale);

// Draws one image scaled: the painter is scaled by `scale` and the image's top-left corner goes to
// (x, y) cut toward zero, in the scaled coordinates. Nothing for a missing image or a position that
// is not a finite number. Allocates nothing.
struct ImagePainter {
  const QImage* image = nullptr;
  double x = 0;
  double y = 0;
  double scale = 1;

  void paint(QPainter& painter) const;
  // Where the image lands, in the painter's unscaled coordinates; empty when nothing is drawn.
  QRectF paintedRect() const;
};

// The frame image of a session, painted with the painter the layout gave it.
class ImageSurface : public QWidget {
  Q_OBJECT
public:
  explicit ImageSurface(FFI& ffi, QWidget* parent = nullptr);
  // x, y in unscaled image pixels, as ImagePainter takes them.
  void setPlacement(double x, double y, double scale);
  ImagePainter painter() const; // with the model's current image

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QPointer<FFI> m_ffi;
  double m_x = 0;
  double m_y = 0;
  double m_scale = 1;
  uint64_t m_painted = 0;

  uint64_t paintedFrames() const { return m_painted; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static uint64_t paintedFrames(const ImageSurface& self) { return self.paintedFrames(); }
  };
};

// One remote display's texture, stretched over its box.
class DisplayTextureBox : public QWidget {
  Q_OBJECT
public:
  DisplayTextureBox(uiengine::Engine& engine, Rx<int64_t>& textureId, int textureIndex, QWidget* parent = nullptr);
  int textureIndex() const { return m_index; }
  void setFilter(ImageFilterQuality filter);
  double displayScale = 1; // the display's own scale (for the pointer's display-scale rule)

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  uiengine::Engine& m_engine;
  int64_t m_id = -1;
  int m_index = 0;
  ImageFilterQuality m_filter = ImageFilterQuality::low;

  int64_t textureId() const { return m_id; }
  ImageFilterQuality filter() const { return m_filter; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int64_t textureId(const DisplayTextureBox& self) { return self.textureId(); }
    static ImageFilterQuality filter(const DisplayTextureBox& self) { return self.filter(); }
  };
};

// The painted content that the page's input regions wrap: the frame surface in image mode, the
// display texture boxes in texture mode.
class ImageContent : public QWidget {
  Q_OBJECT
public:
  explicit ImageContent(FFI& ffi, QWidget* parent = nullptr);
  ImageSurface* surface() const { return m_surface; }
  const std::vector<DisplayTextureBox*>& textureBoxes() const { return m_boxes; }
  void showImage(double x, double y, double scale);
  // One entry per display on show: texture index, box in content coordinates, filter, display scale.
  struct Box {
    int textureIndex = 0;
    QRectF rect;
    double displayScale = 1;
  };
  void showTextures(const std::vector<Box>& boxes, ImageFilterQuality filter);
  void showNothing();
  void notePainted() { ++m_painted; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  QPointer<FFI> m_ffi;
  ImageSurface* m_surface = nullptr;
  std::vector<DisplayTextureBox*> m_boxes;
  uint64_t m_painted = 0;

  // Paints of a frame or a texture so far, whichever mode drew them.
  uint64_t paintedFrames() const { return m_painted; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static uint64_t paintedFrames(const ImageContent& self) { return self.paintedFrames(); }
  };
};

// Takes the painted content and returns it wrapped in the page's input regions (or the content
// itself). Called once, when the image area is made.
using ImageListenerBuilder = std::function<QWidget*(QWidget* content)>;

// The remote page's image area. All observables are the page's and must outlive the widget.
class ImagePaint : public QWidget {
  Q_OBJECT
public:
  ImagePaint(FFI& ffi, Rx<bool>& zoomCursor, Rx<bool>& cursorOverImage, Rx<bool>& keyboardEnabled,
             Rx<bool>& remoteCursorMoved, ImageListenerBuilder listenerBuilder, QWidget* parent = nullptr);
  // The camera page's variant: no Linux display scales, no per-display pointer regions, no cursor of
  // its own (whatever lies beneath shows).
  static ImagePaint* forCamera(FFI& ffi, Rx<bool>& cursorOverImage, ImageListenerBuilder listenerBuilder,
                               QWidget* parent = nullptr);
  ~ImagePaint() override;

  // Lays the image out again from the session's state (the page calls it when its current display
  // or the peer information changes; the image and canvas models' notices call it too).
  void rebuild();

  enum class Mode { empty, image, texture };
  ImageContent* content() const { return m_content; }
  // The scale the frame image is drawn at (the canvas scale, less a Linux display's own scale).
  double imageScale() const;

  // The cursor over the image: what lies beneath decides, none, or a custom cursor by key.
  enum class CursorKind { defer, hidden, custom };
  void updateCursor();
  // The scale of the native cursor for the current state and the pixel ratio r.
  double desktopCursorScale(double devicePixelRatio) const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  double cursorScaleForDisplay(double v) const;
  std::vector<ImageContent::Box> textureBoxes(QPointF origin, double scale) const;
  void applyCursor();
  void pointerAt(QPointF inContent);

  struct CameraVariant {};
  ImagePaint(CameraVariant, FFI& ffi, Rx<bool>& cursorOverImage, ImageListenerBuilder listenerBuilder, QWidget* parent);
  void build(FFI& ffi, ImageListenerBuilder listenerBuilder);

  QPointer<FFI> m_ffi;
  bool m_camera = false;
  Rx<bool> m_unusedFlag{false}; // what the camera variant's cursor flags refer to: never set
  Rx<bool>& m_zoomCursor;
  Rx<bool>& m_cursorOverImage;
  Rx<bool>& m_keyboardEnabled;
  Rx<bool>& m_remoteCursorMoved;
  Rx<double> m_displayScaleUnderPointer{1.0};
  ImageContent* m_content = nullptr;
  QWidget* m_listener = nullptr;
  ImageScrollView* m_scroll = nullptr;
  Mode m_mode = Mode::empty;
  bool m_scrollbarLayout = false;
  bool m_linuxAllDisplays = false;
  CursorKind m_cursorKind = CursorKind::defer;
  MouseCursorRef m_cursorRef = MouseCursorRef::defer();

  bool scrollbarLayout() const { return m_scrollbarLayout; }
  ImageScrollView* scrollView() const { return m_scroll; }
  CursorKind cursorKind() const { return m_cursorKind; }
  const MouseCursorRef& cursorRef() const { return m_cursorRef; }

  Mode mode() const { return m_mode; }
  bool isCamera() const { return m_camera; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool scrollbarLayout(const ImagePaint& self) { return self.scrollbarLayout(); }
    static ImageScrollView* scrollView(const ImagePaint& self) { return self.scrollView(); }
    static CursorKind cursorKind(const ImagePaint& self) { return self.cursorKind(); }
    static const MouseCursorRef& cursorRef(const ImagePaint& self) { return self.cursorRef(); }
    static Mode mode(const ImagePaint& self) { return self.mode(); }
    static bool isCamera(const ImagePaint& self) { return self.isCamera(); }
  };
};

// The page's remote cursor: the cursor model's image at the position the peer reports, painted
// from the widget's top-left corner (the page lays it over the whole image area).
class CursorPaint : public QWidget {
  Q_OBJECT
public:
  CursorPaint(FFI& ffi, Rx<bool>& zoomCursor, QWidget* parent = nullptr);
  // What is drawn now; none when nothing can be placed (no displays rectangle with scroll bars).
  std::optional<ImagePainter> painter() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QPointer<FFI> m_ffi;
  Rx<bool>& m_zoomCursor;
};

// Re-applies the session's view style when the room given to the image or the pixel ratio
// changes: at most once per turn of the event loop, with the latest size. The child fills it.
class ViewStyleUpdater : public QWidget {
  Q_OBJECT
public:
  ViewStyleUpdater(CanvasModel& canvas, InputModel& input, QWidget* child, QWidget* parent = nullptr);

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

private:
  void layoutPass();
  void runUpdate();

  QPointer<CanvasModel> m_canvas;
  InputModel& m_input;
  QWidget* m_child = nullptr;
  std::optional<QSize> m_lastSize;
  std::optional<double> m_lastRatio;
  QTimer m_timer;

  bool updateScheduled() const { return m_timer.isActive(); }
  QWidget* child() const { return m_child; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool updateScheduled(const ViewStyleUpdater& self) { return self.updateScheduled(); }
    static QWidget* child(const ViewStyleUpdater& self) { return self.child(); }
  };
};

// The remote image: how one image is drawn (filtering, whole-pixel position), how the image area
// lays a session's frames out (textures for all displays, Linux display scales, centring and
// scroll bars), which mouse cursor it shows, the view-style update after resizes, and the frames of
// a real session with a demo peer painted whole and without allocating.
#include "desktop/pages/image_paint.h"
#include "desktop/pages/image_scroll_view.h"
#include "desktop/widgets/raw_pointer_mouse_region.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/input_model.h"
#include "models/peer_info.h"
#include "models/relative_mouse_model.h"
#include "models/session_texture_model.h"

#include "plugins/custom_cursor/custom_cursor_plugin.h"
#include "tests/app/models/session_fixture.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"

#include <QApplication>

#include <uiengine/engine.h>
#include <uiengine/mouse_cursors.h>
#include <uiengine/registrar.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(ImageFilterQuality)
Q_DECLARE_METATYPE(std::string)

// ---- counting the allocations of this thread

namespace image_paint_test_alloc {
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long large = 0; // of 4 KiB or more: room for pixel rows, not bookkeeping
inline void note(size_t size) {
  if (!counting) return;
  ++allocations;
  if (size >= 4096) ++large;
}
} // namespace image_paint_test_alloc

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (declared here: GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
namespace image_paint_test_alloc {
void onMalloc(const volatile void*, size_t size) { note(size); }
void onFree(const volatile void*) {}
bool install() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
  return installed;
}
} // namespace image_paint_test_alloc
#else
// Counting needs the sanitizer's hooks; replacing malloc for the whole suite is not worth it.
namespace image_paint_test_alloc {
bool install() { return false; }
} // namespace image_paint_test_alloc
#endif

namespace {

// Allocations made by this thread while `f` runs: all of them, and those of 4 KiB or more.
template <class F> std::pair<long, long> allocationsDuring(F&& f) {
  image_paint_test_alloc::allocations = 0;
  image_paint_test_alloc::large = 0;
  image_paint_test_alloc::counting = true;
  f();
  image_paint_test_alloc::counting = false;
  return {image_paint_test_alloc::allocations, image_paint_test_alloc::large};
}

// The frame number the demo peer stamps into the first two pixels of a row (R, G, B low byte first).
uint64_t stampOf(const QImage& image, int y) {
  uint64_t n = 0;
  for (int i = 0; i < 2; ++i) {
    const QRgb p = image.pixel(i, y);
    n |= (uint64_t(qRed(p)) | uint64_t(qGreen(p)) << 8 | uint64_t(qBlue(p)) << 16) << (24 * i);
  }
  return n;
}

// Columns of black and white, 64 wide and 4 high: any filtering shows as grey.
QImage stripes() {
  QImage image(64, 4, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  return image;
}

bool onlyBlackAndWhite(const QImage& image, QRect area) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const int r = qRed(image.pixel(x, y));
      if (r != 0 && r != 255) return false;
    }
  return true;
}

// A session with a demo peer and the image area over it, in a shown window; the input region of
// the page (the pointer region) wraps the painted content.
struct PaintedSession {
  explicit PaintedSession(StandInCore& core) : f(core) {}

  bool start(const std::string& peerJson, const char* peerId) {
    if (!f.startWith({peerJson})) return false;
    ffi = f.connect(peerId, SessionFixture::Ready::frameAndPeerInfo);
    if (!ffi) return false;
    sink = std::make_unique<InputModelPointerSink>(*ffi);
    ffi->imageModel().setUseTextureRender(false); // the frame image, unless a case asks for textures
    ffi->setTextureModel(SessionTextureModel::forSession(*ffi)); // as the page does
    paint = new ImagePaint(
        *ffi, zoomCursor, overImage, keyboard, remoteMoved,
        [this](QWidget* content) {
          region = new RawPointerMouseRegion(*sink, content);
          return region;
        },
        &host);
    host.resize(1280, 800);
    host.show();
    return QTest::qWaitForWindowExposed(&host);
  }
  // The canvas as the view style would leave it; the image area follows its notice.
  void place(QSizeF room, double scale, double x, double y, ScrollStyle style = ScrollStyle::scrollauto,
             bool exceeds = false) {
    CanvasModel& c = ffi->canvasModel();
    c.size = room;
    c.scale = scale;
    c.x = x;
    c.y = y;
    c.scrollStyle = style;
    c.imageExceedsView.set(exceeds);
    c.notifyListeners();
  }
  PeerInfo& peer() { return ffi->ffiModel().peerInfo(); }

  SessionFixture f;
  std::unique_ptr<FFI> ffi;
  Rx<bool> zoomCursor{false};
  Rx<bool> overImage{false};
  Rx<bool> keyboard{true};
  Rx<bool> remoteMoved{false};
  std::unique_ptr<InputModelPointerSink> sink;
  QWidget host;
  ImagePaint* paint = nullptr;
  RawPointerMouseRegion* region = nullptr;
};

const char* const kWindowsPeerId = "100200310";
const std::string kWindowsPeer = js("{'id': '100200310', 'frame_interval_ms': 20}");
const std::string kTwoDisplayPeer =
    js("{'id': '100200311', 'frame_interval_ms': 40, 'displays': [{'width': 320, 'height': 240}, "
       "{'x': 320, 'width': 320, 'height': 240}]}");
// Each display 640 x 480 pixels at scale 2 (320 x 240 in the peer's own coordinates).
const std::string kLinuxPeer =
    js("{'id': '100200312', 'platform': 'Linux', 'frame_interval_ms': 40, 'displays': ["
       "{'width': 640, 'height': 480, 'scaled_width': 320, 'scaled_height': 240}, "
       "{'x': 320, 'width': 640, 'height': 480, 'scaled_width': 320, 'scaled_height': 240}]}");

} // namespace

class TestImagePaint : public QObject {
  Q_OBJECT

  StandInCore core;

private slots:
  // Filtering follows the scale: none at 1:1 within 0.001, medium otherwise, high above 10; and
  // what is drawn shows it (no filtering keeps the stripes pure black and white).
  void filterByScale_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<ImageFilterQuality>("expected");
    QTest::newRow("1.0005: none") << 1.0005 << ImageFilterQuality::none;
    QTest::newRow("0.9995: none") << 0.9995 << ImageFilterQuality::none;
    QTest::newRow("1.002: medium") << 1.002 << ImageFilterQuality::medium;
    QTest::newRow("0.5: medium") << 0.5 << ImageFilterQuality::medium;
    QTest::newRow("10: medium") << 10.0 << ImageFilterQuality::medium;
    QTest::newRow("10.5: high") << 10.5 << ImageFilterQuality::high;
  }
  void filterByScale() {
    QFETCH(double, scale);
    QFETCH(ImageFilterQuality, expected);
    QCOMPARE(imageFilterQuality(scale), expected);
    const QImage source = stripes();
    QImage target(int(64 * scale) + 2, int(4 * scale) + 2, QImage::Format_RGB32);
    target.fill(qRgb(0, 0, 0));
    QPainter painter(&target);
    ImagePainter{&source, 0, 0, scale}.paint(painter);
    painter.end();
    const QRect inside(0, 0, int(64 * scale) - 1, int(4 * scale) - 1);
    QCOMPARE(onlyBlackAndWhite(target, inside), expected == ImageFilterQuality::none);
  }

  // The position is cut toward zero in the scaled coordinates: -3.7 draws at -3, 3.7 at 3; a
  // position that is not a number draws nothing.
  void wholePixelPosition_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("corner"); // where the image's top-left lands; (-100, -100): nowhere
    QTest::newRow("-3.7 at -3") << -3.7 << 2.5 << 1.0 << QPoint(-3, 2);
    QTest::newRow("3.7 at 3") << 3.7 << -0.9 << 1.0 << QPoint(3, 0);
    QTest::newRow("scaled by 2: 2.9 at 4") << 2.9 << 1.2 << 2.0 << QPoint(4, 2);
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0 << 1.0 << QPoint(-100, -100);
  }
  void wholePixelPosition() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, scale);
    QFETCH(QPoint, corner);
    QImage source(8, 8, QImage::Format_RGB32);
    source.fill(qRgb(0, 0, 255));
    for (int y = 3; y <= 5; ++y)
      for (int x = 3; x <= 5; ++x) source.setPixel(x, y, qRgb(255, 0, 0)); // the marker, around (4, 4)
    QImage target(40, 40, QImage::Format_RGB32);
    target.fill(qRgb(0, 255, 0));
    QPainter painter(&target);
    const ImagePainter image{&source, x, y, scale};
    image.paint(painter);
    painter.end();
    if (corner.x() == -100) {
      QVERIFY(image.paintedRect().isEmpty());
      QCOMPARE(target.pixel(5, 5), qRgb(0, 255, 0));
      return;
    }
    const QPoint marker = corner + QPoint(int(4 * scale), int(4 * scale));
    QCOMPARE(target.pixel(marker), qRgb(255, 0, 0));
    QCOMPARE(image.paintedRect().topLeft(), QPointF(corner));
  }

  // The scroll-bar layout: with room to spare an axis is centred by half the spare room (integer
  // division), without it the content scrolls on the canvas's controller, and scrolling updates the
  // canvas's scroll fractions; only the bar of the axis that scrolled shows.
  void scrollbarLayout_data() {
    QTest::addColumn<QSizeF>("room");
    QTest::addColumn<QSizeF>("displays");
    QTest::addColumn<QPoint>("spacer");
    QTest::addColumn<bool>("scrollsX");
    QTest::addColumn<bool>("scrollsY");
    QTest::newRow("801 in 1000: spacer 99") << QSizeF(1000, 700) << QSizeF(801, 900) << QPoint(99, 0) << false << true;
    QTest::newRow("1001 in 1000: scrolls") << QSizeF(1000, 700) << QSizeF(1001, 600) << QPoint(0, 50) << true << false;
    QTest::newRow("both axes scroll") << QSizeF(1000, 700) << QSizeF(1600, 900) << QPoint(0, 0) << true << true;
  }
  void scrollbarLayout() {
    QFETCH(QSizeF, room);
    QFETCH(QSizeF, displays);
    QFETCH(QPoint, spacer);
    QFETCH(bool, scrollsX);
    QFETCH(bool, scrollsY);
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kWindowsPeer, kWindowsPeerId));
    s.ffi->ffiModel().lastDisplaysRect = QRectF(QPointF(0, 0), displays);
    // The image exceeds the view on some axis (the layout rule needs that for scroll bars).
    s.place(room, 1, -1, -1, ScrollStyle::scrollbar, true);
    QVERIFY(ImagePaint::TestAccess::scrollbarLayout(*s.paint));
    QCOMPARE(ImagePaint::TestAccess::mode(*s.paint), ImagePaint::Mode::image);
    ImageScrollView* view = ImagePaint::TestAccess::scrollView(*s.paint);
    QCOMPARE(view->size(), room.toSize());
    QCOMPARE(ImageScrollView::TestAccess::scrollsHorizontally(*view), scrollsX);
    QCOMPARE(ImageScrollView::TestAccess::scrollsVertically(*view), scrollsY);
    QCOMPARE(s.region->geometry(), QRect(spacer, displays.toSize()));
    QCOMPARE(s.region->parentWidget(), static_cast<QWidget*>(view));
    QCOMPARE(s.ffi->canvasModel().horizontal().hasClients(), scrollsX);
    QCOMPARE(s.ffi->canvasModel().vertical().hasClients(), scrollsY);
    QCOMPARE(ImageScrollView::TestAccess::horizontalBar(*view)->maximum(), scrollsX ? int(displays.width() - room.width()) : 0);
    QVERIFY(!ImageScrollView::TestAccess::horizontalBar(*view)->isVisible());
    QVERIFY(!ImageScrollView::TestAccess::verticalBar(*view)->isVisible());
    if (scrollsY) {
      ImageScrollView::TestAccess::verticalBar(*view)->setValue(90);
      QCOMPARE(s.ffi->canvasModel().scrollY, 90 / displays.height());
      QCOMPARE(s.region->y(), -90);
      QVERIFY(ImageScrollView::TestAccess::verticalBar(*view)->isVisible());
      QVERIFY(!ImageScrollView::TestAccess::horizontalBar(*view)->isVisible()); // the other axis did not scroll
    }
    if (scrollsX) {
      ImageScrollView::TestAccess::horizontalBar(*view)->setValue(1);
      QCOMPARE(s.ffi->canvasModel().scrollX, 1 / displays.width());
      QCOMPARE(s.region->x(), -1);
      QVERIFY(ImageScrollView::TestAccess::horizontalBar(*view)->isVisible());
      // The canvas's own scrolling (edge scroll) moves the same view.
      s.ffi->canvasModel().horizontal().jumpTo(0);
      QCOMPARE(s.region->x(), 0);
    }
    // Wheel over the image belongs to the peer: the view does not scroll then.
    if (scrollsY) {
      const int before = ImageScrollView::TestAccess::verticalBar(*view)->value();
      s.overImage.set(true);
      QWheelEvent over(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view, &over);
      QCOMPARE(ImageScrollView::TestAccess::verticalBar(*view)->value(), before);
      s.overImage.set(false);
      QWheelEvent beside(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view, &beside);
      QVERIFY(ImageScrollView::TestAccess::verticalBar(*view)->value() > before);
    }
    // Back to the scroll-auto layout: the controllers are let go.
    s.place(room, 1, 0, 0, ScrollStyle::scrollauto, false);
    QVERIFY(!ImagePaint::TestAccess::scrollbarLayout(*s.paint));
    QCOMPARE(s.region->parentWidget(), static_cast<QWidget*>(s.paint));
    QVERIFY(!s.ffi->canvasModel().horizontal().hasClients());
    QVERIFY(!s.ffi->canvasModel().vertical().hasClients());
  }

  // A content beyond whole pixels (a vast rectangle at a large scale) scrolls over the most a bar
  // can hold, with no overflowing cast.
  void scrollbarLayoutBeyondWholePixels() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kWindowsPeer, kWindowsPeerId));
    s.ffi->ffiModel().lastDisplaysRect = QRectF(0, 0, 2e9, 900);
    s.place(QSizeF(1000, 700), 4, -1, -1, ScrollStyle::scrollbar, true);
    QVERIFY(ImagePaint::TestAccess::scrollbarLayout(*s.paint));
    ImageScrollView* view = ImagePaint::TestAccess::scrollView(*s.paint);
    QVERIFY(ImageScrollView::TestAccess::scrollsHorizontally(*view));
    QCOMPARE(ImageScrollView::TestAccess::horizontalBar(*view)->maximum(), std::numeric_limits<int>::max());
    QCOMPARE(ImageScrollView::TestAccess::verticalBar(*view)->maximum(), 3600 - 700);
    QVERIFY(s.region->width() > 1000);
  }

  // A texture box whose place has no whole number is hidden rather than put somewhere at random;
  // the others keep theirs.
  void textureBoxBeyondWholePixelsHidden() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kTwoDisplayPeer, "100200311"));
    s.peer().currentDisplay = -1;
    std::vector<PeerDisplay> far = s.peer().displays();
    far[1].x = 1e10;
    s.peer().displays.set(far);
    s.ffi->canvasModel().viewStyle.style = QStringLiteral("adaptive");
    s.place(QSizeF(1000, 600), 1, 10, 20);
    const auto& shown = s.paint->content()->textureBoxes();
    QCOMPARE(ImagePaint::TestAccess::mode(*s.paint), ImagePaint::Mode::texture);
    QCOMPARE(int(shown.size()), 2);
    QCOMPARE(shown[0]->geometry(), QRect(10, 20, 320, 240));
    QVERIFY(shown[0]->isVisible());
    QVERIFY(!shown[1]->isVisible());
  }

  // Scroll-auto: the content takes the canvas's room and the frame is drawn at the canvas offset;
  // a room without width or height shows nothing.
  void scrollAutoLayout() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kWindowsPeer, kWindowsPeerId));
    s.place(QSizeF(900, 500), 2, 130, 10);
    QCOMPARE(ImagePaint::TestAccess::mode(*s.paint), ImagePaint::Mode::image);
    QCOMPARE(s.region->geometry(), QRect(0, 0, 900, 500));
    const ImagePainter p = s.paint->content()->surface()->painter();
    QCOMPARE(p.image, s.ffi->imageModel().image()); // the model's own image, not a copy
    QCOMPARE(p.scale, 2.0);
    QCOMPARE(p.x, 65.0);
    QCOMPARE(p.y, 5.0);
    QCOMPARE(p.paintedRect(), QRectF(130, 10, 640, 480));
    s.place(QSizeF(0, 500), 2, 130, 10);
    QCOMPARE(ImagePaint::TestAccess::mode(*s.paint), ImagePaint::Mode::empty);
    QVERIFY(!s.region->isVisible());
  }

  // A Linux display of scale 2 at canvas scale 1 is drawn at 0.5: its 640 x 480 pixels cover
  // 320 x 240 of the view.
  void linuxDisplayScaleHalvesTheImage() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kLinuxPeer, "100200312"));
    QCOMPARE(s.peer().currentDisplay, 0);
    s.place(QSizeF(800, 600), 1, 0, 0);
    QCOMPARE(ImagePaint::TestAccess::mode(*s.paint), ImagePaint::Mode::image);
    QCOMPARE(s.paint->imageScale(), 0.5);
    QImage shot(800, 600, QImage::Format_RGB32);
    s.paint->content()->surface()->render(&shot);
    QVERIFY(shot.pixel(300, 200) != qRgb(0, 0, 0)); // the pattern (its darkest bar is 16, 16, 16)
    QCOMPARE(shot.pixel(330, 100), qRgb(0, 0, 0));
    QCOMPARE(shot.pixel(100, 250), qRgb(0, 0, 0));
  }

  // The camera's image: a Linux display's own scale does not apply, and the cursor over it is
  // whatever lies beneath, whatever the session's cursor flags say.
  void theCameraVariantIgnoresDisplayScalesAndCursors() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kLinuxPeer, "100200312"));
    auto* camera = ImagePaint::forCamera(*s.ffi, s.overImage, nullptr, &s.host);
    QVERIFY(ImagePaint::TestAccess::isCamera(*camera));
    s.place(QSizeF(800, 600), 1, 0, 0);
    QCOMPARE(s.paint->imageScale(), 0.5); // the remote page's divides by the display's scale
    QCOMPARE(camera->imageScale(), 1.0);
    QCOMPARE(ImagePaint::TestAccess::mode(*camera), ImagePaint::Mode::image);
    s.overImage.set(true);
    QVERIFY(ImagePaint::TestAccess::cursorKind(*s.paint) != ImagePaint::CursorKind::defer);
    QCOMPARE(ImagePaint::TestAccess::cursorKind(*camera), ImagePaint::CursorKind::defer);
    QVERIFY(!camera->testAttribute(Qt::WA_SetCursor));
  }

  // Textures: all displays (-1) are always painted as textures, one box per display at its place;
  // a Linux display's box is its pixel size over its scale while its position uses the canvas
  // scale. A box shows its texture as soon as the id leaves -1.
  void textureLayout_data() {
    QTest::addColumn<std::string>("peer");
    QTest::addColumn<QString>("peerId");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("textureRender");
    QTest::addColumn<QList<QRect>>("boxes");
    QTest::addColumn<QList<int>>("indices");
    QTest::newRow("all displays without texture rendering")
        << kTwoDisplayPeer << "100200311" << -1 << false << QList<QRect>{QRect(10, 20, 320, 240), QRect(330, 20, 320, 240)}
        << QList<int>{0, 1};
    QTest::newRow("one display with texture rendering")
        << kTwoDisplayPeer << "100200311" << 1 << true << QList<QRect>{QRect(10, 20, 320, 240)} << QList<int>{1};
    QTest::newRow("one display as an image") << kTwoDisplayPeer << "100200311" << 1 << false << QList<QRect>{}
                                             << QList<int>{};
    QTest::newRow("Linux, all displays, scale 2")
        << kLinuxPeer << "100200312" << -1 << false << QList<QRect>{QRect(10, 20, 320, 240), QRect(330, 20, 320, 240)}
        << QList<int>{0, 1};
  }
  void textureLayout() {
    QFETCH(std::string, peer);
    QFETCH(QString, peerId);
    QFETCH(int, current);
    QFETCH(bool, textureRender);
    QFETCH(QList<QRect>, boxes);
    QFETCH(QList<int>, indices);
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(peer, peerId.toLatin1().constData()));
    s.peer().currentDisplay = current;
    s.ffi->imageModel().setUseTextureRender(textureRender);
    s.ffi->canvasModel().viewStyle.style = QStringLiteral("adaptive");
    s.place(QSizeF(1000, 600), 1, 10, 20);
    const auto& shown = s.paint->content()->textureBoxes();
    QCOMPARE(ImagePaint::TestAccess::mode(*s.paint), boxes.isEmpty() ? ImagePaint::Mode::image : ImagePaint::Mode::texture);
    QCOMPARE(int(shown.size()), int(boxes.size()));
    for (int i = 0; i < boxes.size(); ++i) {
      QCOMPARE(shown[size_t(i)]->geometry(), boxes[i]);
      QCOMPARE(shown[size_t(i)]->textureIndex(), indices[i]);
      QCOMPARE(DisplayTextureBox::TestAccess::textureId(*shown[size_t(i)]), int64_t(-1));
      QCOMPARE(DisplayTextureBox::TestAccess::filter(*shown[size_t(i)]), ImageFilterQuality::low);
    }
    if (boxes.isEmpty()) return;
    auto* textures = dynamic_cast<SessionTextureModel*>(&s.ffi->textureModel());
    QVERIFY(textures);
    textures->model().setRgbaTextureId(indices.last(), 42);
    QCOMPARE(DisplayTextureBox::TestAccess::textureId(*shown.back()), int64_t(42));
    // The original view style draws textures unfiltered.
    s.ffi->canvasModel().viewStyle.style = QStringLiteral("original");
    s.paint->rebuild();
    QCOMPARE(DisplayTextureBox::TestAccess::filter(*shown.front()), ImageFilterQuality::none);
  }

  // The cursor over the image: what lies beneath while the pointer is elsewhere; none when the
  // video carries the cursor, in relative mouse mode, or while the peer moves its cursor; the
  // forbidden sign without keyboard permission; otherwise the session's cursor.
  void cursorOverImage_data() {
    QTest::addColumn<bool>("over");
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<bool>("remoteMoving");
    QTest::addColumn<QString>("expected"); // defer, hidden, forbidden, session
    QTest::newRow("pointer elsewhere") << false << true << true << false << true << "defer";
    QTest::newRow("no keyboard: forbidden") << true << false << false << false << false << "forbidden";
    QTest::newRow("no keyboard, peer moving: forbidden") << true << false << false << false << true << "forbidden";
    QTest::newRow("peer moving its cursor: hidden") << true << false << false << true << true << "hidden";
    QTest::newRow("relative mouse mode: hidden") << true << false << true << false << false << "hidden";
    QTest::newRow("cursor in the video: hidden") << true << true << false << true << false << "hidden";
    QTest::newRow("keyboard: the session's cursor") << true << false << false << true << false << "session";
  }
  void cursorOverImage() {
    QFETCH(bool, over);
    QFETCH(bool, embedded);
    QFETCH(bool, relative);
    QFETCH(bool, keyboard);
    QFETCH(bool, remoteMoving);
    QFETCH(QString, expected);
    core.reset();
    PaintedSession s(core);
    CustomCursorPluginRegisterWithRegistrar(
        s.f.window.engine.registrarForPlugin(kCustomCursorRegistrarName));
    QVERIFY(s.start(kWindowsPeer, kWindowsPeerId));
    s.place(QSizeF(640, 480), 1, 0, 0);
    s.keyboard.set(keyboard);
    s.remoteMoved.set(remoteMoving);
    if (embedded) {
      const int current = s.peer().currentDisplay;
      s.peer().displays.update([&](std::vector<PeerDisplay>& list) { list[size_t(current)].cursorEmbedded = true; });
    }
    s.ffi->inputModel().relativeMouseMode.set(relative);
    s.overImage.set(over);
    QCOMPARE(s.ffi->canvasModel().cursorEmbedded(), embedded);
    const ImagePaint::CursorKind kind = ImagePaint::TestAccess::cursorKind(*s.paint);
    if (expected == "defer") {
      QCOMPARE(kind, ImagePaint::CursorKind::defer);
      QVERIFY(!s.paint->testAttribute(Qt::WA_SetCursor));
    } else if (expected == "hidden") {
      QCOMPARE(kind, ImagePaint::CursorKind::hidden);
      QCOMPARE(s.paint->cursor().shape(), Qt::BlankCursor);
    } else {
      QCOMPARE(kind, ImagePaint::CursorKind::custom);
      const QString key = ImagePaint::TestAccess::cursorRef(*s.paint).key().value_or(QString());
      // Keys are "<model>_<peer>_<cursor id>_<sizes>": the forbidden sign is the app's cursor -2.
      QVERIFY(!key.isEmpty());
      QCOMPARE(key.section(QLatin1Char('_'), 2, 2) == QLatin1String("-2"), expected == "forbidden");
      // Once the plugin has made the cursor, the image area shows it.
      auto& cursors = uiengine::MouseCursors::forEngine(s.f.window.engine);
      QVERIFY(waitUntil([&] { return cursors.find(key).has_value(); }));
      QTRY_COMPARE(s.paint->cursor().shape(), Qt::BitmapCursor);
      QCOMPARE(s.paint->cursor().hotSpot(), cursors.find(key)->hotSpot());
    }
    // The pointer over the image inside the region: the region defers to the image area's cursor.
    QVERIFY(!s.region->testAttribute(Qt::WA_SetCursor));
    s.ffi->inputModel().relativeMouseMode.set(false);
  }

  // Two resizes within one turn of the event loop apply the view style once, with the last size;
  // a resize to the same size applies nothing.
  void viewStyleOncePerTurn() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(kWindowsPeer, kWindowsPeerId));
    auto* updater = new ViewStyleUpdater(s.ffi->canvasModel(), s.ffi->inputModel(), new QWidget, &s.host);
    updater->setGeometry(0, 0, 300, 200);
    updater->show();
    QVERIFY(waitUntil([&] { return !ViewStyleUpdater::TestAccess::updateScheduled(*updater); }));
    core.drain(); // the first frame's own view-style steps
    const int64_t before = core.calls("session_get_view_style");
    updater->resize(500, 300);
    updater->resize(640, 360);
    QVERIFY(ViewStyleUpdater::TestAccess::updateScheduled(*updater));
    QCOMPARE(ViewStyleUpdater::TestAccess::child(*updater)->size(), QSize(640, 360));
    QVERIFY(waitUntil([&] { return core.calls("session_get_view_style") > before; }));
    core.drain();
    QCOMPARE(core.calls("session_get_view_style"), before + 1);
    QCOMPARE(RelativeMouseModel::TestAccess::imageSize(s.ffi->inputModel().relativeMouse()),
             std::optional<QSizeF>(QSizeF(640, 360)));
    updater->resize(640, 360);
    QVERIFY(!ViewStyleUpdater::TestAccess::updateScheduled(*updater));
    updater->resize(700, 360);
    QVERIFY(waitUntil([&] { return core.calls("session_get_view_style") > before + 1; }));
    QCOMPARE(RelativeMouseModel::TestAccess::imageSize(s.ffi->inputModel().relativeMouse()),
             std::optional<QSizeF>(QSizeF(700, 360)));
  }

  // A frame's RGBA pixels show on screen in their own colours, opaque whatever their alpha, at every
  // pixel of an odd-sized frame (the copy runs over whole vectors and then a tail). Pixel i has the
  // colour base + i * step in each channel.
  void knownPixelsShowInTheirColours_data() {
    QTest::addColumn<QList<int>>("base"); // R, G, B, A
    QTest::addColumn<QList<int>>("step");
    QTest::newRow("red") << QList<int>{255, 0, 0, 255} << QList<int>{0, 0, 0, 0};
    QTest::newRow("green") << QList<int>{0, 255, 0, 255} << QList<int>{0, 0, 0, 0};
    QTest::newRow("blue") << QList<int>{0, 0, 255, 255} << QList<int>{0, 0, 0, 0};
    QTest::newRow("transparent shows opaque") << QList<int>{0x12, 0x34, 0x56, 0} << QList<int>{0, 0, 0, 0};
    QTest::newRow("every pixel its own") << QList<int>{1, 2, 3, 4} << QList<int>{7, 13, 29, 3};
  }
  void knownPixelsShowInTheirColours() {
    QFETCH(QList<int>, base);
    QFETCH(QList<int>, step);
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(js("{'id': '100200315', 'displays': [{'width': 37, 'height': 5}]}"), "100200315"));
    const int width = 37;
    const int height = 5;
    s.place(QSizeF(width, height), 1, 0, 0);
    std::vector<uint8_t> bytes(size_t(width) * height * 4);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(base[int(i % 4)] + (i / 4) * size_t(step[int(i % 4)]));
    // Handed over as the session hands the core's bytes over; the peer's own next frame needs the
    // event loop, which does not run before the shot.
    auto task = s.ffi->imageModel().onRgba(0, bytes);
    QVERIFY(task.isReady());
    QImage shot(width, height, QImage::Format_RGB32);
    s.paint->content()->surface()->render(&shot);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
        QCOMPARE(QColor(shot.pixel(x, y)), QColor(p[0], p[1], p[2]));
      }
  }

  // A hundred frames of the peer, one size, painted as they come: the model writes each into one of
  // its two images (the shown one and the spare) and makes no other.
  void aHundredFramesOfOneSizeMakeNoNewImages() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(js("{'id': '100200316', 'frame_interval_ms': 2, "
                       "'displays': [{'width': 320, 'height': 200}]}"),
                    "100200316"));
    s.place(QSizeF(320, 200), 1, 0, 0);
    ImageModel& model = s.ffi->imageModel();
    ImageSurface* surface = s.paint->content()->surface();
    int frames = 0;
    std::optional<int> allocatedAfterTwo;
    QObject::connect(&model, &ImageModel::changed, s.paint, [&] {
      if (++frames == 2) allocatedAfterTwo = ImageModel::TestAccess::imagesAllocated(model);
    });
    const uint64_t paintedBefore = ImageSurface::TestAccess::paintedFrames(*surface);
    QVERIFY(waitUntil([&] { return frames >= 102; }, 30000));
    QVERIFY(ImageSurface::TestAccess::paintedFrames(*surface) > paintedBefore);
    QVERIFY(allocatedAfterTwo.has_value());
    QVERIFY2(*allocatedAfterTwo <= 2, qPrintable(QString::number(*allocatedAfterTwo)));
    QCOMPARE(ImageModel::TestAccess::imagesAllocated(model), *allocatedAfterTwo);
  }

  // Frames of the demo peer through a real session, each painted by the image area at 1:1: the
  // first and the last painted row always come from the same frame, and frames move on.
  void paintedFramesAreWhole() {
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(js("{'id': '100200313', 'frame_interval_ms': 5, "
                       "'displays': [{'width': 640, 'height': 480}]}"),
                    "100200313"));
    s.place(QSizeF(640, 480), 1, 0, 0);
    ImageSurface* surface = s.paint->content()->surface();
    QImage shot(640, 480, QImage::Format_RGB32);
    int painted = 0;
    uint64_t last = 0;
    int advanced = 0;
    QString torn;
    QObject::connect(&s.ffi->imageModel(), &ImageModel::changed, s.paint, [&] {
      surface->render(&shot);
      const uint64_t top = stampOf(shot, 0);
      const uint64_t bottom = stampOf(shot, 479);
      if (top != bottom && torn.isEmpty()) torn = QStringLiteral("first row %1, last row %2").arg(top).arg(bottom);
      if (top > last) ++advanced;
      last = top;
      ++painted;
    });
    QVERIFY(waitUntil([&] { return painted >= 40; }, 20000));
    QVERIFY2(torn.isEmpty(), qPrintable(torn));
    QVERIFY(advanced >= 39);
  }

  // Frames of one size are painted without allocating pixels: the painter draws the model's image
  // (no copy that would make the next frame's decode allocate), at 1:1 without any allocation, and
  // scaled with at most the raster engine's small per-draw bookkeeping (a path and spans).
  void paintingAllocatesNothing_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("noneAtAll");
    QTest::newRow("1:1") << 1.0 << true;
    QTest::newRow("halved") << 0.5 << false;
    QTest::newRow("enlarged") << 1.5 << false;
  }
  void paintingAllocatesNothing() {
    QFETCH(double, scale);
    QFETCH(bool, noneAtAll);
    if (!image_paint_test_alloc::install()) QSKIP("allocations are counted in the sanitizer build");
    core.reset();
    PaintedSession s(core);
    QVERIFY(s.start(js("{'id': '100200314', 'frame_interval_ms': 50}"), "100200314"));
    s.place(QSizeF(640, 480), scale, 0, 0);
    ImageSurface* surface = s.paint->content()->surface();
    ImageModel& model = s.ffi->imageModel();
    // Frames of the display's size handed over as the session hands the core's over, back to back:
    // the view repaints at its own pace, which skips frames (here every second one). A painter
    // that kept a frame would make the decode after a skipped paint allocate.
    std::vector<uint8_t> bytes(320 * 240 * 4, 0x80);
    QImage target(640, 480, QImage::Format_RGB32);
    long paintAllocations = 0;
    long largeAllocations = 0;
    std::optional<int> allocatedAfterWarmUp;
    const uint64_t paintedBefore = ImageSurface::TestAccess::paintedFrames(*surface);
    for (int frame = 0; frame < 20; ++frame) {
      bytes[0] = uint8_t(frame);
      auto task = model.onRgba(0, bytes); // no wait once the first image is in: done on return
      QVERIFY(task.isReady());
      if (frame % 2 == 0) surface->repaint();
      QPainter painter(&target);
      const auto [all, large] = allocationsDuring([&] { surface->painter().paint(painter); });
      paintAllocations += all;
      largeAllocations += large;
      QCOMPARE(qRed(model.image()->pixel(0, 0)), frame);
      if (frame == 3) allocatedAfterWarmUp = ImageModel::TestAccess::imagesAllocated(model);
    }
    QCOMPARE(ImageSurface::TestAccess::paintedFrames(*surface), paintedBefore + 10);
    QCOMPARE(largeAllocations, 0L);
    if (noneAtAll) QCOMPARE(paintAllocations, 0L);
    QCOMPARE(ImageModel::TestAccess::imagesAllocated(model), allocatedAfterWarmUp.value_or(-1));
  }
};

BRISEN_TEST_MAIN(TestImagePaint)
#include "test_image_paint.moc"

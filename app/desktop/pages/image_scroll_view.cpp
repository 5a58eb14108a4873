/*
 * Shows a content widget inside a room that may be larger or smaller than it, deciding for each
 * axis whether to centre or to scroll. Layout sets the per-axis flags, spacer and bar ranges, ties
 * each scrolling bar to its controller, and then positions the content from the bar values. Later
 * movement takes one path: a bar's value changes, the content is placed again, the bar appears for
 * a limited time, and the scroll callback runs. The wheel handler joins that path by setting a
 * bar's value instead of moving the content itself.
 */
#include "desktop/pages/image_scroll_view.h"

#include "common/theme.h"
#include "models/canvas_model.h"
#include "models/ffi.h" // canvas_model.h reads its owner inline
#include "models/input_numbers.h"

#include <QColor>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QString>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace image_scroll_view_detail {

// The minimum length applies along the bar's own direction, so the thumb stays at least 24 pixels
// long however large the content is. HexArgb keeps the alpha of the grey, which the default colour
// name would drop.
QString barStyle(Qt::Orientation orientation) {
  const QString thumb = QColor::fromRgba(theme_colors::grey).name(QColor::HexArgb);
  const QString size = orientation == Qt::Horizontal ? QStringLiteral("min-width") : QStringLiteral("min-height");
  return QStringLiteral("QScrollBar { background: transparent; border: none; margin: 0; }"
                        "QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; %2: 24px; }"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
      .arg(thumb, size);
}

// Whole pixels of a length that follows the peer's displays: saturated, never an overflowing cast.
int scrollViewPixels(double v) {
  if (const std::optional<int64_t> whole = truncToInt(v)) return int(*whole);
  // NaN fails every comparison, so without this test it would fall through to the last line and
  // become the smallest int.
  if (std::isnan(v)) return 0;
  return v > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

} // namespace image_scroll_view_detail

using image_scroll_view_detail::scrollViewPixels;

// The observable is held by reference and read on each wheel event, so it must outlive the view.
ImageScrollView::ImageScrollView(Rx<bool>& cursorOverImage, QWidget* parent)
    : QWidget(parent), m_cursorOverImage(cursorOverImage) {
  setObjectName(QStringLiteral("imageScrollView"));
  m_hbar = new QScrollBar(Qt::Horizontal, this);
  m_vbar = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {m_hbar, m_vbar}) {
    bar->setStyleSheet(image_scroll_view_detail::barStyle(bar->orientation()));
    bar->hide();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar] { scrolled(bar); });
  }
  m_hbar->setObjectName(QStringLiteral("imageHorizontalScrollBar"));
  m_vbar->setObjectName(QStringLiteral("imageVerticalScrollBar"));
  // Starting a running timer restarts it, so the 1000 ms count from the last scroll and a bar
  // stays visible during continuous scrolling.
  for (QTimer* timer : {&m_hideH, &m_hideV}) {
    timer->setSingleShot(true);
    timer->setInterval(kBarShownMs);
  }
  connect(&m_hideH, &QTimer::timeout, m_hbar, &QWidget::hide);
  connect(&m_hideV, &QTimer::timeout, m_vbar, &QWidget::hide);
}

// The bars are child widgets and die later, in the QWidget destructor, so the controllers are
// detached while their bars still exist.
ImageScrollView::~ImageScrollView() { release(); }

void ImageScrollView::setContent(QWidget* content) {
  m_content = content;
  if (!content) return;
  // Reparenting hides a widget and puts it on top of its siblings; hence the show() and the
  // raising of both bars after it.
  content->setParent(this);
  content->show();
  m_hbar->raise();
  m_vbar->raise();
}

// Runs on each layout for each axis; held remembers which controller has the bar. It is a
// QPointer, so it reads as null once that controller is destroyed.
void ImageScrollView::attach(CanvasScrollController& controller, QScrollBar* bar, bool scrolls,
                             QPointer<CanvasScrollController>& held) {
  if (scrolls) {
    // Attached once: the offset the controller keeps (fractions of a pixel) survives relayouts.
    if (held != &controller || !controller.hasClients()) {
      if (held && held != &controller) held->detach();
      controller.attach(bar);
      held = &controller;
      // After the controller's own handler, so that a scroll notice reads the new offset.
      disconnect(bar, &QScrollBar::valueChanged, this, nullptr);
      // Qt runs slots in the order they were connected, so dropping this connection and making it
      // again moves it to the end.
      connect(bar, &QScrollBar::valueChanged, this, [this, bar] { scrolled(bar); });
    }
  } else if (held) {
    held->detach();
    held = nullptr;
  }
}

// For a room of 800x600 and content of 1920x500, x scrolls with the range 0 to 1120, and y is
// centred with a spacer of (600 - 500) / 2 = 50. Equal sizes count as fitting, with a spacer of 0.
void ImageScrollView::layoutContent(QSizeF room, QSizeF contentSize, CanvasScrollController& horizontal,
                                    CanvasScrollController& vertical) {
  m_contentSize = contentSize;
  m_scrollsX = room.width() < contentSize.width();
  m_scrollsY = room.height() < contentSize.height();
  // Integer division of the spare room, as the centring row and column do.
  m_spacer = QPoint(m_scrollsX ? 0 : scrollViewPixels((room.width() - contentSize.width()) / 2),
                    m_scrollsY ? 0 : scrollViewPixels((room.height() - contentSize.height()) / 2));
  const QSize roomPx(int(std::ceil(room.width())), int(std::ceil(room.height())));
  resize(roomPx);
  auto setRange = [](QScrollBar* bar, bool scrolls, double content, double viewport) {
    const QSignalBlocker quiet(bar); // a range change is not the user's scroll
    // Rounding up keeps the last partial pixel reachable: 1000.5 of content in a room of 800 gives
    // a maximum of 201.
    bar->setRange(0, scrolls ? scrollViewPixels(std::ceil(content - viewport)) : 0);
    bar->setPageStep(std::max(1, int(viewport)));
    bar->setSingleStep(20);
  };
  setRange(m_hbar, m_scrollsX, contentSize.width(), room.width());
  setRange(m_vbar, m_scrollsY, contentSize.height(), room.height());
  attach(horizontal, m_hbar, m_scrollsX, m_heldH);
  attach(vertical, m_vbar, m_scrollsY, m_heldV);
  if (!m_scrollsX) m_hbar->hide();
  if (!m_scrollsY) m_vbar->hide();
  // Each bar lies over the content along its edge of the room.
  m_hbar->setGeometry(0, roomPx.height() - kBarThickness, roomPx.width() - (m_scrollsY ? kBarThickness : 0),
                      kBarThickness);
  // The vertical bar takes the full height; when both axes scroll, the horizontal one ends 12
  // pixels short so that they don't overlap in the corner.
  m_vbar->setGeometry(roomPx.width() - kBarThickness, 0, kBarThickness, roomPx.height());
  // The range changes were silent, so a bar value clamped by a smaller range reaches the content
  // only through this call.
  place();
}

// Can be called repeatedly. The next layout finds the held pointers empty and attaches the
// controllers of the scrolling axes again.
void ImageScrollView::release() {
  if (m_heldH) m_heldH->detach();
  if (m_heldV) m_heldV->detach();
  m_heldH = nullptr;
  m_heldV = nullptr;
}

void ImageScrollView::place() {
  if (!m_content) return;
  // A bar at 300 puts the content's left edge at -300.
  const int x = m_scrollsX ? -m_hbar->value() : m_spacer.x();
  const int y = m_scrollsY ? -m_vbar->value() : m_spacer.y();
  m_content->setGeometry(x, y, scrollViewPixels(std::ceil(m_contentSize.width())),
                         scrollViewPixels(std::ceil(m_contentSize.height())));
}

void ImageScrollView::scrolled(QScrollBar* bar) {
  place();
  // Only the bar of the axis that scrolled shows.
  const bool scrolls = bar == m_hbar ? m_scrollsX : m_scrollsY;
  if (scrolls) {
    bar->show();
    bar->raise();
    (bar == m_hbar ? m_hideH : m_hideV).start();
  }
  // Runs last, so the callback finds the content already moved.
  if (onScroll) onScroll();
}

void ImageScrollView::wheelEvent(QWheelEvent* event) {
  if (m_cursorOverImage()) {
    event->ignore();
    return;
  }
  const QPoint delta = event->angleDelta();
  QScrollBar* bar = nullptr;
  // The vertical axis has priority. If only x scrolls, an ordinary vertical wheel moves the
  // horizontal bar instead.
  if (delta.y() != 0 && m_scrollsY) bar = m_vbar;
  else if ((delta.x() != 0 || delta.y() != 0) && m_scrollsX) bar = m_hbar;
  if (!bar) {
    event->ignore();
    return;
  }
  const int notches = (std::abs(delta.y()) > std::abs(delta.x()) ? delta.y() : delta.x()) / 120;
  // Qt reports 120 per wheel notch, so a delta of 240 is 2 notches and moves the bar 2 * 20 * 3 =
  // 120 pixels. Turning the wheel up gives a positive delta and lowers the value; setValue clamps
  // to the range.
  bar->setValue(bar->value() - notches * bar->singleStep() * 3);
  event->accept();
}

#include "moc_image_scroll_view.cpp"

#pragma once
// The remote image's scroll-bar layout: on an axis where the room is at least the content, the
// content is centred (the spacer is the spare room integer-divided by 2); on an axis where it is
// not, the content scrolls on the canvas's controller of that axis. The scroll bars lie over the
// content, 12 pixels thick, and show only while their axis scrolls. Wheel and drag over the image
// belong to the remote side: the view takes no user scrolling while the pointer is over it.

#include "foundation/rx.h"

#include <QPoint>
#include <QPointer>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <functional>

class CanvasScrollController;
class QScrollBar;

class ImageScrollView : public QWidget {
  Q_OBJECT
public:
  explicit ImageScrollView(Rx<bool>& cursorOverImage, QWidget* parent = nullptr);
  ~ImageScrollView() override;

  // The view takes the content as its child.
  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }
  // Lays the content of that size out in the room; the view itself is sized to the room.
  void layoutContent(QSizeF room, QSizeF contentSize, CanvasScrollController& horizontal,
                     CanvasScrollController& vertical);
  // Lets go of the canvas's controllers (the layout stops scrolling).
  void release();

  // Runs on every scroll of either axis.
  std::function<void()> onScroll;

  static constexpr int kBarThickness = 12;
  static constexpr int kBarShownMs = 1000;

protected:
  void wheelEvent(QWheelEvent* event) override;

private:
  void place();
  void scrolled(QScrollBar* bar);
  void attach(CanvasScrollController& controller, QScrollBar* bar, bool scrolls, QPointer<CanvasScrollController>& held);

  Rx<bool>& m_cursorOverImage;
  QWidget* m_content = nullptr;
  QScrollBar* m_hbar = nullptr;
  QScrollBar* m_vbar = nullptr;
  QTimer m_hideH;
  QTimer m_hideV;
  QPointer<CanvasScrollController> m_heldH;
  QPointer<CanvasScrollController> m_heldV;
  QPoint m_spacer;
  QSizeF m_contentSize;
  bool m_scrollsX = false;
  bool m_scrollsY = false;

  bool scrollsHorizontally() const { return m_scrollsX; }
  bool scrollsVertically() const { return m_scrollsY; }
  QScrollBar* horizontalBar() const { return m_hbar; }
  QScrollBar* verticalBar() const { return m_vbar; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool scrollsHorizontally(const ImageScrollView& self) { return self.scrollsHorizontally(); }
    static bool scrollsVertically(const ImageScrollView& self) { return self.scrollsVertically(); }
    static QScrollBar* horizontalBar(const ImageScrollView& self) { return self.horizontalBar(); }
    static QScrollBar* verticalBar(const ImageScrollView& self) { return self.verticalBar(); }
  };
};

#pragma once
// The remote image of a session page until the remote page lands: the session's current frame,
// from its image model or, with texture rendering, from the texture of the display on show,
// scaled to fit and centred. It holds the session weakly: the page may outlive its session.

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>

class FFI;

class RemoteSessionView : public QWidget {
  Q_OBJECT
public:
  explicit RemoteSessionView(FFI& ffi, QWidget* parent = nullptr);

  // Where the frame was last painted, in the view's pixels; empty before the first frame.
  QRectF paintedRect() const { return m_painted; }
  // Frames painted so far.
  int paintedFrames() const { return m_paintedFrames; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int64_t shownTextureId() const;

  QPointer<FFI> m_ffi;
  QRectF m_painted;
  int m_paintedFrames = 0;
};

#pragma once
// The pointer's position on the screen. An interface, so that moving it can be checked where no
// real pointer exists (a headless screen).

#include <QPoint>

#include <optional>

namespace os {

class CursorAccess {
public:
  virtual ~CursorAccess() = default;
  // None when the position cannot be read.
  virtual std::optional<QPoint> position() const = 0;
  virtual bool setPosition(const QPoint& position) = 0;
};

// The system pointer, through Qt; unreadable while no GUI application exists.
class SystemCursor : public CursorAccess {
public:
  std::optional<QPoint> position() const override;
  bool setPosition(const QPoint& position) override;
};

} // namespace os

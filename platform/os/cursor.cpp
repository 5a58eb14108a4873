#include "os/cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace os {

namespace {

bool haveScreen() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::primaryScreen();
}

} // namespace

std::optional<QPoint> SystemCursor::position() const {
  if (!haveScreen()) return std::nullopt;
  return QCursor::pos();
}

bool SystemCursor::setPosition(const QPoint& position) {
  if (!haveScreen()) return false;
  // Where the window system lets no client move the pointer (Wayland), Qt's call does nothing:
  // say so, so that the caller can scroll without moving it.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  QCursor::setPos(position);
  return true;
}

} // namespace os

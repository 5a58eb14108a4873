/*
 * Finds the icon file beside the running program, scales it to the default size and keeps the
 * result in one process-wide slot. Only a successful load fills the slot, so a failed one is tried
 * again at the next call. Once filled, the slot answers first, whatever path is passed, until it
 * is cleared. A fallback icon is painted in memory and bypasses the slot.
 */
#include "runner/window_icon.h"

#include "os/command_line.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace {

constexpr int kDefaultIconSize = 32;

std::optional<QIcon>& cachedIcon() {
  static std::optional<QIcon> icon;
  return icon;
}

} // namespace

QIcon LoadWindowIcon() { return LoadWindowIcon(QString::fromStdString(os::ProgramPath())); }

QIcon LoadWindowIcon(const QString& programPath) {
  if (cachedIcon()) return *cachedIcon();
  // The later of the two separators ends the folder part: "C:\app/run" has them at 2 and 6, so 6
  // wins. With neither, both searches give -1 and the icon is null.
  const qsizetype slash = std::max(programPath.lastIndexOf(QLatin1Char('/')), programPath.lastIndexOf(QLatin1Char('\\')));
  if (slash < 0) return {};
  const QString path = programPath.left(slash + 1) + QStringLiteral("data/engine_assets/assets/icon.ico");
  const QFileInfo info(path);
  // A link could point anywhere; like a folder, it is not taken as the icon.
  if (!info.exists() || info.isDir() || info.isSymLink()) return {};
  QImageReader reader(path);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  // Keeping the aspect ratio fits the image inside the square: 64 by 32 becomes 32 by 16.
  QIcon icon(QPixmap::fromImage(image.scaled(kDefaultIconSize, kDefaultIconSize, Qt::KeepAspectRatio,
                                             Qt::SmoothTransformation)));
  cachedIcon() = icon;
  return icon;
}

void DestroyCachedWindowIcon() { cachedIcon().reset(); }

QIcon ProgramIconResource() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1f, 0x6f, 0xd0));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(40);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("B"));
  // Painting must end before the icon takes the pixmap.
  painter.end();
  return QIcon(pixmap);
}

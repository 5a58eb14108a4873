#pragma once
// The few symbols of the settings and address-book dialogs that the dialog icon set lacks, drawn
// with QPainter strokes on a 24-unit grid after the Material symbols of the same names.

#include <QColor>
#include <QIcon>
#include <QPixmap>

enum class ExtraDialogIcon {
  refresh,
  deleteBin,
  edit,
  addressBook,
};

QPixmap extraDialogIconPixmap(ExtraDialogIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
QIcon extraDialogIcon(ExtraDialogIcon icon, const QColor& color, int size = 24);

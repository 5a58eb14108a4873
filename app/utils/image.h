#pragma once
// Raw pixels into images the app paints.

#include "foundation/raster_bytes.h"

#include <QByteArray>
#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

// width x height pixels, 4 bytes each in R, G, B, A order, rows packed; the image owns a copy. None
// (after a debug line saying why) when the length is not width x height x 4 or a side is not
// positive: nothing is read past the buffer.
QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray pixels, int width, int height);

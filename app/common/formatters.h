#pragma once
// Shared formatting of values as texts and colours, and a few core and HTTP details, so that every
// window shows the same things the same way.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class AppContext;
class QLineEdit;

// A colour from the text's hash: the same text always gives the same colour. The green channel
// stays at or below 0x7F.
QRgb str2colorValue(const QString& text, int alpha = 255);
QColor str2color(const QString& text, int alpha = 255);

// The colour of a tag: its own colour for a colour name (any letter case), else one picked by the
// text, avoiding the colours in `inUse` while any named colour is still free.
QColor str2color2(const QString& text, const std::vector<QRgb>& inUse = {});
// The colours str2color2 picks from, in its order.
const std::vector<std::pair<QString, QRgb>>& tagColors();

// "1.50 KB": two decimals and a unit of B, KB, MB or GB.
QString readableFileSize(double size);

// "hh:mm:ss" of the whole seconds; the hours are not capped.
QString formatDurationToTime(std::chrono::milliseconds duration);

// The description of a connection, e.g. "Direct and encrypted connection (UDP)"; "Relay" streams
// read "TCP". The phrase goes through `translate`, the stream type does not.
QString getConnectionText(bool secure, bool direct, const QString& streamType,
                          const std::function<QString(const QString&)>& translate);
QString getConnectionText(AppContext& app, bool secure, bool direct, const QString& streamType);

// Replaces the field's text; a field that had a selection gets all of the new text selected.
void updateTextAndPreserveSelection(QLineEdit& field, const QString& text);

// The display name of the app, asked of the core once per window and kept.
QString appName(AppContext& app);

// The system's printers without the app's own one. A core answer that is not a JSON array gives
// none (and a debug line). Errors of the core call itself reach the caller.
QStringList getPrinterNames(AppContext& app);

// The body of an HTTP response; malformed UTF-8 is replaced rather than rejected.
QString decode_http_response(const QByteArray& body);

// The headers of a request to the API server: the login's bearer token.
QMap<QString, QString> getHttpHeaders(AppContext& app);

// Paints a colour over an icon's shape, keeping the shape's alpha.
struct ColorFilter {
  QColor color;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceIn;

private:
  QImage applied(const QImage& icon) const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QImage applied(const ColorFilter& self, const QImage& icon) { return self.applied(icon); }
  };
};

std::optional<ColorFilter> svgColor(const std::optional<QColor>& color);

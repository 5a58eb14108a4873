/*
 * Turns colours, sizes, durations, connection states, printer lists and HTTP details into what the
 * windows show or send. Functions without an AppContext work from their arguments alone; those
 * with one ask the core or the translations. Only the app name is kept between calls, in the app's
 * container, and the printer list uses it to leave out the app's own printer. An unreadable
 * printer answer or a failed name lookup is logged and gives an empty result.
 */
#include "common/formatters.h"

#include "common/options.h"
#include "common/window_titles.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/json_text.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QLineEdit>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcFormatters, "brisen.shell.formatters")

namespace {

// The window's app name once it has been read.
struct AppNameCache {
  QString name;
};

// Stands apart from tagColors, so only the name "yellow" gives this colour and the pick by text
// never does.
constexpr QRgb kYellow = 0xFFFFEB3B;

} // namespace

QRgb str2colorValue(const QString& text, int alpha) {
  uint64_t hash = 0; // unsigned so the wrap-around is defined; only the low bits are used
  for (const QChar unit : text) hash = hash * 31 + unit.unicode();
  // The mask clears the top bit of the green byte. "ab" hashes to 97 * 31 + 98 = 3105, or 0xC21,
  // and so gives 0xFF000C21 at full alpha.
  return (static_cast<QRgb>(alpha & 0xFF) << 24) | static_cast<QRgb>(hash & 0xFF7FFF);
}

QColor str2color(const QString& text, int alpha) { return QColor::fromRgba(str2colorValue(text, alpha)); }

const std::vector<std::pair<QString, QRgb>>& tagColors() {
  // Order and count both matter: str2color2 indexes this list by the text, so adding, removing or
  // moving an entry recolours existing tags.
  static const std::vector<std::pair<QString, QRgb>> colors{
      {QStringLiteral("red"), 0xFFF44336},    {QStringLiteral("green"), 0xFF4CAF50},
      {QStringLiteral("blue"), 0xFF2196F3},   {QStringLiteral("orange"), 0xFFFF9800},
      {QStringLiteral("purple"), 0xFF9C27B0}, {QStringLiteral("grey"), 0xFF9E9E9E},
      {QStringLiteral("cyan"), 0xFF00BCD4},   {QStringLiteral("lime"), 0xFFCDDC39},
      {QStringLiteral("teal"), 0xFF009688},   {QStringLiteral("pink"), 0xFFF48FB1},
      {QStringLiteral("indigo"), 0xFF3F51B5}, {QStringLiteral("brown"), 0xFF795548},
  };
  return colors;
}

QColor str2color2(const QString& text, const std::vector<QRgb>& inUse) {
  const auto& colors = tagColors();
  const QString lower = text.toLower();
  for (const auto& [name, value] : colors)
    if (lower == name) return QColor::fromRgba(value);
  if (lower == QLatin1String("yellow")) return QColor::fromRgba(kYellow);

  uint64_t sum = 0;
  for (const QChar unit : text) sum += unit.unicode();
  // "ab" sums to 97 + 98 = 195, and 195 % 12 = 3 picks orange. The text counts as given, not in
  // lower case: "AB" sums to 131 and picks entry 11, brown.
  const QRgb picked = colors[sum % colors.size()].second;
  // The whole value is compared, alpha byte included, so a colour in `inUse` must be opaque to
  // match.
  const auto used = [&inUse](QRgb value) { return std::find(inUse.begin(), inUse.end(), value) != inUse.end(); };
  if (!used(picked)) return QColor::fromRgba(picked);
  for (const auto& entry : colors)
    if (!used(entry.second)) return QColor::fromRgba(entry.second);
  return QColor::fromRgba(picked); // every colour is taken: the text's own pick
}

QString readableFileSize(double size) {
  constexpr double kb = 1024.0;
  if (size < kb) return QString::number(size, 'f', 2) + QStringLiteral(" B");
  if (size < kb * kb) return QString::number(size / kb, 'f', 2) + QStringLiteral(" KB");
  if (size < kb * kb * kb) return QString::number(size / (kb * kb), 'f', 2) + QStringLiteral(" MB");
  return QString::number(size / (kb * kb * kb), 'f', 2) + QStringLiteral(" GB");
}

QString formatDurationToTime(std::chrono::milliseconds duration) {
  const int64_t s = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const auto pad = [](int64_t n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
  // 3725900 ms is 3725 whole seconds and reads "01:02:05". Padding only widens, so 100 hours reads
  // "100:00:00".
  return pad(s / 3600) + QLatin1Char(':') + pad((s / 60) % 60) + QLatin1Char(':') + pad(s % 60);
}

QString getConnectionText(bool secure, bool direct, const QString& streamType,
                          const std::function<QString(const QString&)>& translate) {
  // Whole phrases rather than joined words, because the phrase is what `translate` is given to
  // look up.
  QString phrase;
  if (secure && direct) phrase = QStringLiteral("Direct and encrypted connection");
  else if (secure) phrase = QStringLiteral("Relayed and encrypted connection");
  else if (direct) phrase = QStringLiteral("Direct and unencrypted connection");
  else phrase = QStringLiteral("Relayed and unencrypted connection");
  QString text = translate(phrase);
  if (!streamType.isEmpty()) {
    const QString shown = streamType == QLatin1String("Relay") ? QStringLiteral("TCP") : streamType;
    text += QStringLiteral(" (") + shown + QLatin1Char(')');
  }
  return text;
}

QString getConnectionText(AppContext& app, bool secure, bool direct, const QString& streamType) {
  return getConnectionText(secure, direct, streamType, [&app](const QString& t) { return translate(app, t); });
}

void updateTextAndPreserveSelection(QLineEdit& field, const QString& text) {
  // Asked before setText, after which no selection is left to ask about.
  const bool hadSelection = field.selectionStart() >= 0 && field.selectionLength() > 0;
  field.setText(text); // drops the selection and any composition in progress
  if (hadSelection) field.selectAll();
}

QString appName(AppContext& app) {
  auto& container = app.container();
  if (container.isRegistered<AppNameCache>()) return container.find<AppNameCache>().name;
  QString name;
  try {
    name = brisenNomeExibicao(core(app).mainGetAppNameSync());
  } catch (const std::exception& e) {
    // Not kept: the next use asks again.
    qCDebug(lcFormatters) << "mainGetAppNameSync failed:" << e.what();
    return {};
  }
  // Only a successful answer is stored, already in its display form, so later calls skip both the
  // core and brisenNomeExibicao.
  container.put(std::make_shared<AppNameCache>(AppNameCache{name}));
  return name;
}

QStringList getPrinterNames(AppContext& app) {
  const QString answer = core(app).mainGetPrinterNames();
  if (answer.isEmpty()) return {};
  nlohmann::ordered_json names;
  try {
    names = json_text::parse(answer);
    // Thrown only to reach the catch below, so broken JSON and JSON of another kind end the same
    // way.
    if (!names.is_array()) throw std::runtime_error("not a JSON array");
  } catch (const std::exception& e) {
    qCDebug(lcFormatters).noquote() << QStringLiteral("failed to parse printer names, err: ") +
                                           QString::fromUtf8(e.what());
    return {};
  }
  const QString ownPrinter = appName(app) + QStringLiteral(" Printer");
  QStringList result;
  for (const auto& entry : names) {
    const QString name =
        entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : json_text::dump(entry);
    if (name != ownPrinter) result << name;
  }
  return result;
}

QString decode_http_response(const QByteArray& body) {
  // fromUtf8 substitutes U+FFFD for malformed sequences and never fails.
  return QString::fromUtf8(body);
}

QMap<QString, QString> getHttpHeaders(AppContext& app) {
  // The token is read from the core at each call and not kept here.
  return {{QStringLiteral("Authorization"),
           QStringLiteral("Bearer ") + core(app).mainGetLocalOption(QStringLiteral("access_token"))}};
}

QImage ColorFilter::applied(const QImage& icon) const {
  QImage result = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&result);
  // Must come before the fill: the painter's default mode would cover the icon with a solid
  // rectangle. With SourceIn an opaque colour takes on the alpha already there, so clear pixels
  // stay clear and half-clear edges stay half clear.
  painter.setCompositionMode(mode);
  painter.fillRect(result.rect(), color);
  return result;
}

std::optional<ColorFilter> svgColor(const std::optional<QColor>& color) {
  if (!color) return std::nullopt;
  return ColorFilter{*color};
}

/*
 * Takes snapshots of a session's canvas, cursor and rectangles, writes them as JSON and reads them
 * back. A session window builds its own record with remoteWindowCoordsAnswer, and the receiver
 * rebuilds a whole array of them with remoteWindowCoordsFromAnswer. Each part of a record reads
 * its keys through the same two checked helpers, so a malformed field at any depth ends in
 * CoordsFormatError.
 */
#include "models/canvas_coords.h"

#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/session_tasks.h"

#include <nlohmann/json.hpp>

#include <vector>

using Json = nlohmann::ordered_json;

namespace canvas_coords_detail {

// The returned reference points into json and is valid only while that object lives.
const Json& member(const Json& json, const char* key) {
  // On a non-object find also gives end(), so without this check the error would name a missing
  // key instead of the wrong kind.
  if (!json.is_object()) throw CoordsFormatError("not a JSON object");
  auto it = json.find(key);
  if (it == json.end()) throw CoordsFormatError(std::string("missing \"") + key + "\"");
  return *it;
}

// Only a real number: 5 is refused, 5.0 taken.
double real(const Json& json, const char* key) {
  const Json& v = member(json, key);
  if (!v.is_number_float()) throw CoordsFormatError(std::string("\"") + key + "\" is not a real number");
  return v.get<double>();
}

} // namespace canvas_coords_detail

using namespace canvas_coords_detail;

Json rectToJson(const QRectF& r) {
  // The values go in as doubles, so a width of 5 is dumped as 5.0 and passes the check in real; an
  // int would be refused on reading.
  return Json{{"l", r.left()}, {"t", r.top()}, {"w", r.width()}, {"h", r.height()}};
}

QRectF rectFromJson(const Json& json) {
  return QRectF(real(json, "l"), real(json, "t"), real(json, "w"), real(json, "h"));
}

CanvasCoords CanvasCoords::fromCanvasModel(const CanvasModel& m) {
  // Filled by position: the first five fields are all doubles, so reordering them in the struct
  // would still compile and mix up the values.
  return CanvasCoords{m.x, m.y, m.scale, m.scrollX, m.scrollY, m.scrollStyle, m.size};
}

Json CanvasCoords::toJson() const {
  return Json{{"x", x},
              {"y", y},
              {"scale", scale},
              {"scrollX", scrollX},
              {"scrollY", scrollY},
              {"scrollStyle", scrollStyleName(scrollStyle).toStdString()},
              {"size", Json{{"w", size.width()}, {"h", size.height()}}}};
}

CanvasCoords CanvasCoords::fromJson(const Json& json) {
  CanvasCoords c;
  c.x = real(json, "x");
  c.y = real(json, "y");
  c.scale = real(json, "scale");
  c.scrollX = real(json, "scrollX");
  c.scrollY = real(json, "scrollY");
  const Json& style = member(json, "scrollStyle");
  if (!style.is_string()) throw CoordsFormatError("\"scrollStyle\" is not a text");
  // An unknown style name falls back to scrollauto, so it costs only the style and not the whole
  // record; a value that is no text still throws.
  c.scrollStyle = scrollStyleFromName(QString::fromStdString(style.get<std::string>())).value_or(ScrollStyle::scrollauto);
  const Json& size = member(json, "size");
  c.size = QSizeF(real(size, "w"), real(size, "h"));
  return c;
}

CursorCoords CursorCoords::fromCursorModel(const CursorModel& m) { return CursorCoords{QPointF(m.x, m.y)}; }

Json CursorCoords::toJson() const { return Json{{"offset_x", offset.x()}, {"offset_y", offset.y()}}; }

CursorCoords CursorCoords::fromJson(const Json& json) {
  return CursorCoords{QPointF(real(json, "offset_x"), real(json, "offset_y"))};
}

Json RemoteWindowCoords::toJson() const {
  return Json{{"canvas", canvas.toJson()},
              {"cursor", cursor.toJson()},
              {"windowRect", rectToJson(windowRect)},
              {"remoteRect", rectToJson(remoteRect)}};
}

QString RemoteWindowCoords::toJsonText() const { return QString::fromStdString(toJson().dump()); }

RemoteWindowCoords RemoteWindowCoords::fromJson(const Json& json) {
  RemoteWindowCoords r;
  r.canvas = CanvasCoords::fromJson(member(json, "canvas"));
  r.cursor = CursorCoords::fromJson(member(json, "cursor"));
  r.windowRect = rectFromJson(member(json, "windowRect"));
  r.remoteRect = rectFromJson(member(json, "remoteRect"));
  return r;
}

std::optional<QString> remoteWindowCoordsAnswer(FFI& ffi, int windowId, std::optional<QRectF> windowFrame) {
  const std::optional<QRectF> remote = ffi.ffiModel().lastDisplaysRect;
  if (!remote) return std::nullopt;
  if (!windowFrame) {
    qCDebug(lcSession).noquote() << QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(windowId);
    return std::nullopt;
  }
  // Must come before the record is built, as fromCursorModel copies x and y as they stand. The
  // early returns above leave the cursor unmoved.
  ffi.cursorModel().moveLocal();
  RemoteWindowCoords record{*windowFrame, CanvasCoords::fromCanvasModel(ffi.canvasModel()),
                            CursorCoords::fromCursorModel(ffi.cursorModel()), *remote};
  return record.toJsonText();
}

std::vector<RemoteWindowCoords> remoteWindowCoordsFromAnswer(const QString& answer) {
  // The false turns parse exceptions off: bad text comes back as a discarded value and is reported
  // as CoordsFormatError like the other failures.
  const Json list = Json::parse(answer.toStdString(), nullptr, false);
  if (list.is_discarded() || !list.is_array()) throw CoordsFormatError("the answer is not a JSON array");
  std::vector<RemoteWindowCoords> out;
  // An empty array gives an empty list, while one bad entry throws and drops the records already
  // read.
  for (const Json& entry : list) {
    if (!entry.is_string()) throw CoordsFormatError("an entry is not a text");
    // Each entry is JSON text inside a JSON string, the form toJsonText produces, hence the second
    // parse.
    const Json record = Json::parse(entry.get<std::string>(), nullptr, false);
    if (record.is_discarded()) throw CoordsFormatError("an entry is not JSON");
    out.push_back(RemoteWindowCoords::fromJson(record));
  }
  return out;
}

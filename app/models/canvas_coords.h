#pragma once
// Snapshots of a session window's geometry that windows showing the same peer exchange as JSON
// ("remote_window_coords"), so that a drag crossing into another window maps with that window's
// canvas. Numbers are written as real numbers and must be real numbers when read.

#include "models/scroll_style.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <vector>

class CanvasModel;
class CursorModel;
class FFI;

// A record that does not read: a missing key, a value of another kind, a whole number.
class CoordsFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// {"l", "t", "w", "h"}
nlohmann::ordered_json rectToJson(const QRectF& rect);
QRectF rectFromJson(const nlohmann::ordered_json& json); // throws CoordsFormatError

struct CanvasCoords {
  double x = 0;
  double y = 0;
  double scale = 1;
  double scrollX = 0;
  double scrollY = 0;
  ScrollStyle scrollStyle = ScrollStyle::scrollauto;
  QSizeF size{0, 0};

  static CanvasCoords fromCanvasModel(const CanvasModel& model);
  nlohmann::ordered_json toJson() const;
  static CanvasCoords fromJson(const nlohmann::ordered_json& json); // throws CoordsFormatError
  bool operator==(const CanvasCoords&) const = default;
};

struct CursorCoords {
  QPointF offset{0, 0};

  static CursorCoords fromCursorModel(const CursorModel& model);
  nlohmann::ordered_json toJson() const;
  static CursorCoords fromJson(const nlohmann::ordered_json& json); // throws CoordsFormatError
  bool operator==(const CursorCoords&) const = default;
};

struct RemoteWindowCoords {
  QRectF windowRect;
  CanvasCoords canvas;
  CursorCoords cursor;
  QRectF remoteRect;
  QPointF relativeOffset{0, 0}; // set by the receiver, never sent

  nlohmann::ordered_json toJson() const;
  QString toJsonText() const;
  static RemoteWindowCoords fromJson(const nlohmann::ordered_json& json); // throws CoordsFormatError
};

// A session window's answer to "remote_window_coords" for the session of its current tab: none
// when the session shows no displays yet or the window's frame cannot be read; else the record,
// its cursor moved to the remote point under the view's top-left corner first.
std::optional<QString> remoteWindowCoordsAnswer(FFI& ffi, int windowId, std::optional<QRectF> windowFrame);

// The main window's answer to "remote_window_coords" (a JSON array of texts, each one record) as
// records; throws CoordsFormatError for anything malformed.
std::vector<RemoteWindowCoords> remoteWindowCoordsFromAnswer(const QString& answer);

/*
 * Turns the core's loosely typed values into the results of the typed methods, and builds the
 * platform layer those methods run on. The decoders keep no state, which lets a task carry one as
 * a plain function pointer. Each optional decoder tests for null first and otherwise reads the
 * value as a required one, so a wrong type still throws instead of passing for a missing value.
 */
#include "generated_bridge/tavrisol_impl.h"

// Throws BridgeError if builtTypes already holds the platform's name, since the platform
// constructor claims it there.
TavrisolImpl::TavrisolImpl(SymbolLookup lookup, uiengine::Engine& engine, BridgeTypeSet& builtTypes)
    : m_platform(TavrisolWire(std::move(lookup)), engine, builtTypes) {}

// Decoders ------------------------------------------------------------------------------------------

void TavrisolImpl::wire2api_unit(const uiengine::Value&) {}

QString TavrisolImpl::wire2api_String(const uiengine::Value& raw) { return raw.asString(); }

std::optional<QString> TavrisolImpl::wire2api_opt_String(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asString();
}

bool TavrisolImpl::wire2api_bool(const uiengine::Value& raw) { return raw.asBool(); }

std::optional<bool> TavrisolImpl::wire2api_opt_box_autoadd_bool(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asBool();
}

// The integer stays 64 bits wide, and its range is not checked against 32 bits here.
int64_t TavrisolImpl::wire2api_i32(const uiengine::Value& raw) { return raw.asInt(); }

std::optional<int64_t> TavrisolImpl::wire2api_opt_box_autoadd_i32(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asInt();
}

int64_t TavrisolImpl::wire2api_i64(const uiengine::Value& raw) { return raw.asInt(); }

int64_t TavrisolImpl::wire2api_usize(const uiengine::Value& raw) { return raw.asInt(); }

double TavrisolImpl::wire2api_f64(const uiengine::Value& raw) { return raw.asDouble(); }

CoreStringList TavrisolImpl::wire2api_StringList(const uiengine::Value& raw) { return CoreStringList(raw.asList()); }

std::optional<std::vector<int32_t>> TavrisolImpl::wire2api_opt_int_32_list(const uiengine::Value& raw) {
  if (raw.isNull()) return std::nullopt;
  return raw.asInt32List();
}

CursorShape TavrisolImpl::wire2api_cursor_shape(const uiengine::Value& raw) {
  const auto& list = raw.asList();
  // The length must match exactly, which keeps the indexes below in range; a sixth element is
  // refused here, whereas wire2api_event_to_ui ignores extras.
  if (list.size() != 5) {
    throw BridgeError(QStringLiteral("unexpected arr length: expect 5 but see ") + QString::number(list.size()));
  }
  CursorShape shape;
  shape.hotx = list[0].asInt();
  shape.hoty = list[1].asInt();
  shape.width = list[2].asInt();
  shape.height = list[3].asInt();
  shape.colors = list[4].asBytes();
  return shape;
}

std::optional<CursorShape> TavrisolImpl::wire2api_opt_box_autoadd_cursor_shape(const uiengine::Value& raw) {
  // Only null means no shape: a list of four elements throws from the call below.
  if (raw.isNull()) return std::nullopt;
  return wire2api_cursor_shape(raw);
}

EventToUI TavrisolImpl::wire2api_event_to_ui(const uiengine::Value& raw) {
  // Fields are read in order, each checked; elements after the variant's last are ignored.
  const int64_t tag = raw.at(0).asInt();
  // Tags follow the order of the variant's alternatives, and the fields start at index 1: [2, 0,
  // true] becomes EventToUI_Texture{0, true}.
  switch (tag) {
  case 0: return EventToUI_Event{raw.at(1).asString()};
  case 1: return EventToUI_Rgba{raw.at(1).asInt()};
  case 2: {
    const int64_t display = raw.at(1).asInt();
    return EventToUI_Texture{display, raw.at(2).asBool()};
  }
  case 3: {
    EventToUI_Cursor cursor;
    cursor.id = raw.at(1).asString();
    // The id takes index 1, so the hot spot starts at 2 here, not at 0 as in
    // wire2api_cursor_shape.
    cursor.hotx = raw.at(2).asInt();
    cursor.hoty = raw.at(3).asInt();
    cursor.width = raw.at(4).asInt();
    cursor.height = raw.at(5).asInt();
    cursor.colors = raw.at(6).asBytes();
    return cursor;
  }
  default: throw BridgeError(std::string("unreachable"));
  }
}

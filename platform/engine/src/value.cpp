/*
 * Implements a dynamically typed value that keeps its content in one variant, m_data, from null
 * and plain numbers up to nested lists and maps. The constructor fixes which alternative is held;
 * the checked accessors hand it out only on a type match and otherwise end in typeError, which
 * throws. Lists and maps contain further Values, so toString and operator== recurse through them.
 * A map is a sequence of key and value pairs, which find searches from the front.
 */
#include "uiengine/value.h"

#include <charconv>
#include <cmath>

namespace uiengine {

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) : m_data(b) {}
Value::Value(int32_t i) : m_data(i) {}
Value::Value(int64_t i) : m_data(i) {}
Value::Value(double d) : m_data(d) {}
// Without this overload a string literal would convert to bool, since a pointer prefers that
// built-in conversion to building a QString. A null char pointer gives an empty String, not a Null
// value.
Value::Value(const char* s) : m_data(QString::fromUtf8(s)) {}
Value::Value(QString s) : m_data(std::move(s)) {}
Value::Value(QByteArray bytes) : m_data(std::move(bytes)) {}
Value::Value(std::vector<int32_t> v) : m_data(std::move(v)) {}
Value::Value(std::vector<int64_t> v) : m_data(std::move(v)) {}
Value::Value(std::vector<double> v) : m_data(std::move(v)) {}
Value::Value(ValueList v) : m_data(std::move(v)) {}
Value::Value(ValueMap v) : m_data(std::move(v)) {}
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

const char* Value::kindName(Kind kind) {
  switch (kind) {
  case Kind::Null: return "Null";
  case Kind::Bool: return "bool";
  case Kind::Int32: return "int32";
  case Kind::Int64: return "int64";
  case Kind::Double: return "double";
  case Kind::String: return "String";
  case Kind::Uint8List: return "Uint8List";
  case Kind::Int32List: return "Int32List";
  case Kind::Int64List: return "Int64List";
  case Kind::Float64List: return "Float64List";
  case Kind::List: return "List";
  case Kind::Map: return "Map";
  }
  // Reached only when the number matches none of the cases above.
  return "unknown";
}

// Always throws, and the accessors rely on that: they have no return after calling it. A String
// asked for as a bool gives "type 'String' is not a subtype of type 'bool'".
void Value::typeError(const char* expected) const {
  throw TypeError(std::string("type '") + kindName(kind()) + "' is not a subtype of type '" + expected + "'");
}

bool Value::asBool() const {
  if (auto* b = std::get_if<bool>(&m_data)) return *b;
  typeError("bool");
}

// Takes either integer width, widening an int32. A double is refused rather than rounded.
int64_t Value::asInt() const {
  if (auto* i = std::get_if<int32_t>(&m_data)) return *i;
  if (auto* i = std::get_if<int64_t>(&m_data)) return *i;
  typeError("int");
}

int32_t Value::asInt32() const {
  if (auto* i = std::get_if<int32_t>(&m_data)) return *i;
  if (auto* i = std::get_if<int64_t>(&m_data)) {
    // An int64 narrows only when nothing is lost: 7 passes, while 3000000000 falls through to the
    // type error.
    if (*i >= INT32_MIN && *i <= INT32_MAX) return static_cast<int32_t>(*i);
  }
  typeError("int32");
}

// Integers are not promoted: a Value built from 5 throws here, one built from 5.0 does not.
double Value::asDouble() const {
  if (auto* d = std::get_if<double>(&m_data)) return *d;
  typeError("double");
}

// Each accessor returns a reference into m_data, not a copy, so it must not outlive this Value or
// an assignment to it.
#define UIENGINE_CHECKED_REF(method, type, expected)                                                                   \
  const type& Value::method() const {                                                                                  \
    if (auto* p = std::get_if<type>(&m_data)) return *p;                                                               \
    typeError(expected);                                                                                               \
  }
UIENGINE_CHECKED_REF(asString, QString, "String")
UIENGINE_CHECKED_REF(asBytes, QByteArray, "Uint8List")
UIENGINE_CHECKED_REF(asInt32List, std::vector<int32_t>, "Int32List")
UIENGINE_CHECKED_REF(asInt64List, std::vector<int64_t>, "Int64List")
UIENGINE_CHECKED_REF(asFloat64List, std::vector<double>, "Float64List")
UIENGINE_CHECKED_REF(asList, ValueList, "List")
UIENGINE_CHECKED_REF(asMap, ValueMap, "Map")
#undef UIENGINE_CHECKED_REF

ValueList& Value::asList() {
  // The non-const forms let the caller edit the container in place; the checks are the same as in
  // the const ones.
  if (auto* p = std::get_if<ValueList>(&m_data)) return *p;
  typeError("List");
}

ValueMap& Value::asMap() {
  if (auto* p = std::get_if<ValueMap>(&m_data)) return *p;
  typeError("Map");
}

// A value that is no list throws TypeError from asList before the index is looked at.
const Value& Value::at(size_t index) const {
  const auto& list = asList();
  if (index >= list.size()) {
    // For an empty list size() - 1 would wrap around, so the upper bound is given as 0. Index 3 in
    // a list of three reads "0..2: 3".
    throw std::out_of_range("RangeError (index): Invalid value: Not in inclusive range 0.." +
                            std::to_string(list.empty() ? 0 : list.size() - 1) + ": " + std::to_string(index));
  }
  return list[index];
}

// Unlike the checked accessors this never throws for a wrong type: a value that is no map gives
// nullptr, as a missing key does. The pointer refers into the map, so changing the map may
// invalidate it.
const Value* Value::find(const QString& key) const {
  auto* map = std::get_if<ValueMap>(&m_data);
  if (!map) return nullptr;
  for (const auto& [k, v] : *map) {
    // isString comes first because asString would throw on a key of another type. With duplicate
    // keys the first pair wins.
    if (k.isString() && k.asString() == key) return &v;
  }
  return nullptr;
}

namespace {

QString doubleText(double d) {
  if (std::isnan(d)) return QStringLiteral("NaN");
  if (std::isinf(d)) return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  char buffer[64];
  // to_chars without a precision writes the shortest text that reads back as the same double,
  // whatever the locale, so 0.1 stays "0.1". It adds no terminator; end marks the length.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  QString text = QString::fromLatin1(buffer, int(end - buffer));
  // A double always shows that it is one: 5.0, not 5.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

// The element callable turns one item into text, which lets numbers, bytes and nested Values share
// the brackets and separators.
template <typename List, typename F> QString listText(const List& list, F element) {
  QString text = QStringLiteral("[");
  bool first = true;
  for (const auto& e : list) {
    if (!first) text += QStringLiteral(", ");
    first = false;
    text += element(e);
  }
  return text + QLatin1Char(']');
}

} // namespace

QString Value::toString() const {
  return std::visit(
      [](const auto& v) -> QString {
        using T = std::decay_t<decltype(v)>;
        // The branch is chosen at compile time for each alternative, and the last else handles the
        // map. Bytes print unsigned, so 0xFF shows as 255. Strings print without quotes, even
        // inside a list, so "1" and 1 look alike there.
        if constexpr (std::is_same_v<T, std::monostate>) return QStringLiteral("null");
        else if constexpr (std::is_same_v<T, bool>) return v ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) return QString::number(v);
        else if constexpr (std::is_same_v<T, double>) return doubleText(v);
        else if constexpr (std::is_same_v<T, QString>) return v;
        else if constexpr (std::is_same_v<T, QByteArray>)
          return listText(v, [](char c) { return QString::number(static_cast<uint8_t>(c)); });
        else if constexpr (std::is_same_v<T, std::vector<double>>) return listText(v, doubleText);
        else if constexpr (std::is_same_v<T, std::vector<int32_t>> || std::is_same_v<T, std::vector<int64_t>>)
          return listText(v, [](auto i) { return QString::number(i); });
        else if constexpr (std::is_same_v<T, ValueList>) return listText(v, [](const Value& e) { return e.toString(); });
        else {
          QString text = QStringLiteral("{");
          bool first = true;
          for (const auto& [k, val] : v) {
            if (!first) text += QStringLiteral(", ");
            first = false;
            text += k.toString() + QStringLiteral(": ") + val.toString();
          }
          return text + QLatin1Char('}');
        }
      },
      m_data);
}

// The variant compares the held type before the content, so an int32 5 and an int64 5 differ. Maps
// compare pair by pair in order, and a NaN is unequal even to itself.
bool Value::operator==(const Value& other) const { return m_data == other.m_data; }

// Keeps the order given and does not merge duplicate keys; find then sees only the first. Entries
// are copied because an initializer_list gives const access.
ValueMap makeMap(std::initializer_list<std::pair<QString, Value>> entries) {
  ValueMap map;
  map.reserve(entries.size());
  for (const auto& [k, v] : entries) map.emplace_back(Value(k), v);
  return map;
}

} // namespace uiengine

#pragma once
// The engine's value: what port messages and channel payloads carry. Integers of 32 and 64 bits,
// doubles, byte lists and plain lists are kept apart, as the wire formats tell them apart.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace uiengine {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::vector<std::pair<Value, Value>>; // keeps insertion order

// A value was read as a kind it is not.
class TypeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class Value {
public:
  enum class Kind { Null, Bool, Int32, Int64, Double, String, Uint8List, Int32List, Int64List, Float64List, List, Map };

  // Constructors, copies and the destructor are defined in value.cpp: inline, every source that
  // passes a Value around would instantiate the variant's whole copy/move/visit machinery again.
  Value() noexcept;
  Value(std::nullptr_t) noexcept;
  Value(bool b);
  Value(int32_t i);
  Value(int64_t i);
  Value(double d);
  Value(const char* s);
  Value(QString s);
  Value(QByteArray bytes);
  Value(std::vector<int32_t> v);
  Value(std::vector<int64_t> v);
  Value(std::vector<double> v);
  Value(ValueList v);
  Value(ValueMap v);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(m_data.index()); }
  static const char* kindName(Kind kind);

  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInt() const { return kind() == Kind::Int32 || kind() == Kind::Int64; }
  bool isDouble() const { return kind() == Kind::Double; }
  bool isString() const { return kind() == Kind::String; }
  bool isBytes() const { return kind() == Kind::Uint8List; }
  bool isList() const { return kind() == Kind::List; }
  bool isMap() const { return kind() == Kind::Map; }

  // Checked reads: each throws TypeError naming the expected and the actual kind.
  bool asBool() const;
  int64_t asInt() const; // an Int32 or an Int64
  int32_t asInt32() const; // an Int32, or an Int64 that fits
  double asDouble() const; // a Double only: integers are refused
  const QString& asString() const;
  const QByteArray& asBytes() const;
  const std::vector<int32_t>& asInt32List() const;
  const std::vector<int64_t>& asInt64List() const;
  const std::vector<double>& asFloat64List() const;
  const ValueList& asList() const;
  const ValueMap& asMap() const;
  ValueList& asList();
  ValueMap& asMap();

  // Element of a list, checked against its length.
  const Value& at(size_t index) const;
  // Value under a text key of a map, or null when absent or not a map.
  const Value* find(const QString& key) const;

  // The text form used in logs and error texts: null, true, 5, 5.0, abc, [1, 2], {a: 1}.
  QString toString() const;

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  using Storage = std::variant<std::monostate, bool, int32_t, int64_t, double, QString, QByteArray,
                               std::vector<int32_t>, std::vector<int64_t>, std::vector<double>, ValueList, ValueMap>;
  const Storage& storage() const { return m_data; }

private:
  [[noreturn]] void typeError(const char* expected) const;
  Storage m_data;
};

// A map with text keys, in the order given.
ValueMap makeMap(std::initializer_list<std::pair<QString, Value>> entries);

} // namespace uiengine

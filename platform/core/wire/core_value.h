#pragma once
// The stand-in core's own value: what it receives as arguments and sends as replies and items.
// Integers and doubles, texts and byte lists, typed lists and plain lists stay distinct, as on the
// wire. Two kinds exist only so tests can send what a faulty core might: external typed data and
// an object of a kind the engine does not know.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tavrisol {

struct Bytes {
  std::vector<uint8_t> data;
  bool operator==(const Bytes&) const = default;
};
struct Int32List {
  std::vector<int32_t> data;
  bool operator==(const Int32List&) const = default;
};
struct Int64List {
  std::vector<int64_t> data;
  bool operator==(const Int64List&) const = default;
};
struct Float64List {
  std::vector<double> data;
  bool operator==(const Float64List&) const = default;
};
// Posted as external typed data whose release the receiver calls once.
struct ExternalBytes {
  std::vector<uint8_t> data;
  bool operator==(const ExternalBytes&) const = default;
};
// A native object whose kind field holds this number.
struct UnknownKind {
  int kind = 0;
  bool operator==(const UnknownKind&) const = default;
};

class CoreValue {
public:
  using List = std::vector<CoreValue>;
  using Storage = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Bytes, Int32List, Int64List,
                               Float64List, List, ExternalBytes, UnknownKind>;

  CoreValue() = default;
  CoreValue(std::nullptr_t) {}
  CoreValue(bool b) : m_data(b) {}
  CoreValue(int i) : m_data(int64_t(i)) {}
  CoreValue(int64_t i) : m_data(i) {}
  CoreValue(double d) : m_data(d) {}
  CoreValue(const char* s) : m_data(std::string(s)) {}
  CoreValue(std::string s) : m_data(std::move(s)) {}
  CoreValue(Bytes b) : m_data(std::move(b)) {}
  CoreValue(Int32List l) : m_data(std::move(l)) {}
  CoreValue(Int64List l) : m_data(std::move(l)) {}
  CoreValue(Float64List l) : m_data(std::move(l)) {}
  CoreValue(List l) : m_data(std::move(l)) {}
  CoreValue(ExternalBytes b) : m_data(std::move(b)) {}
  CoreValue(UnknownKind k) : m_data(k) {}
  static CoreValue int32(int32_t i) {
    CoreValue v;
    v.m_data = i;
    return v;
  }

  const Storage& storage() const { return m_data; }
  bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }
  // Lenient reads for handlers: the kind's empty value when the value is of another kind.
  std::string text() const;
  int64_t integer() const;
  bool flag() const;
  const List* list() const { return std::get_if<List>(&m_data); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&m_data); }

  bool operator==(const CoreValue&) const = default;

  // JSON form used by the test interface. Plain JSON maps onto null, bool, 64-bit integer, double,
  // text and list; objects stand for the other kinds: {"u8": [..]}, {"i32": [..]}, {"i64": [..]},
  // {"f64": [..]}, {"ext_u8": [..]}, {"int32": n}, {"kind": n}. Throws std::invalid_argument for any
  // other object.
  static CoreValue fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

private:
  Storage m_data;
};

} // namespace tavrisol

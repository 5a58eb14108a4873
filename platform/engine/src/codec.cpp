/*
 * Turns Value trees into bytes and back, and builds method calls and reply envelopes from the same
 * pieces. Writer appends a type byte and then the payload for a value, calling itself for the
 * entries of lists and maps; Reader walks the same layout from front to back and throws
 * DecodeError when the bytes do not fit it. Padding is counted from the start of the message on
 * both sides, so a message has to be read from its first byte and each write step needs its
 * matching read step.
 */
#include "uiengine/codec.h"

#include <algorithm>
#include <cstring>

namespace uiengine {
namespace {

// The byte that opens a value on the wire, so the numbers are part of the format. A bool is its
// type byte alone. kLargeInt is neither written nor read here: decoding rejects it as an unknown
// type. kFloat32List is only read, and becomes a list of doubles.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kLargeInt = 5,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

class Writer {
public:
  QByteArray bytes;

  void byte(uint8_t b) { bytes.append(static_cast<char>(b)); }
  // Copies the value as it lies in memory, so numbers travel in the machine's own byte order.
  template <typename T> void raw(T v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); }
  // Sizes below 254 take one byte; 254 and 255 announce a 16-bit or 32-bit size. So 253 is one
  // byte, while 300 is the byte 254 followed by two bytes.
  void size(size_t n) {
    if (n < 254) {
      byte(static_cast<uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      raw(static_cast<uint16_t>(n));
    } else {
      byte(255);
      raw(static_cast<uint32_t>(n));
    }
  }
  // Pads with zeros up to a multiple counted from the start of the buffer. A double as the first
  // value has its type byte at offset 0, seven zeros, and its number at offsets 8 to 15.
  void align(int alignment) {
    while (bytes.size() % alignment != 0) byte(0);
  }
  // The size counts elements, not bytes, and the padding is written even for an empty list, as the
  // reader skips it either way. Two int32 values at the start of a message take 12 bytes: type,
  // size, two zeros, eight bytes of data.
  template <typename T> void elements(const std::vector<T>& v) {
    size(v.size());
    align(sizeof(T));
    if (!v.empty()) bytes.append(reinterpret_cast<const char*>(v.data()), qsizetype(v.size() * sizeof(T)));
  }

  void value(const Value& v) {
    std::visit(
        [this](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::monostate>) byte(kNull);
          else if constexpr (std::is_same_v<T, bool>) byte(x ? kTrue : kFalse);
          else if constexpr (std::is_same_v<T, int32_t>) { byte(kInt32); raw(x); }
          else if constexpr (std::is_same_v<T, int64_t>) { byte(kInt64); raw(x); }
          else if constexpr (std::is_same_v<T, double>) { byte(kFloat64); align(8); raw(x); }
          else if constexpr (std::is_same_v<T, QString>) {
            const QByteArray utf8 = x.toUtf8();
            byte(kString);
            // The length is that of the UTF-8 bytes, not of the QString: "é" has length 1 there
            // but size 2 here.
            size(size_t(utf8.size()));
            bytes.append(utf8);
          } else if constexpr (std::is_same_v<T, QByteArray>) {
            byte(kUint8List);
            size(size_t(x.size()));
            bytes.append(x);
          } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) { byte(kInt32List); elements(x); }
          else if constexpr (std::is_same_v<T, std::vector<int64_t>>) { byte(kInt64List); elements(x); }
          else if constexpr (std::is_same_v<T, std::vector<double>>) { byte(kFloat64List); elements(x); }
          else if constexpr (std::is_same_v<T, ValueList>) {
            byte(kList);
            size(x.size());
            for (const auto& e : x) value(e);
          } else {
            // Only ValueMap is left for this branch; another alternative added to Value::Storage
            // would land here too.
            byte(kMap);
            size(x.size());
            for (const auto& [k, e] : x) {
              value(k);
              value(e);
            }
          }
        },
        v.storage());
  }
};

class Reader {
public:
  // Keeps a pointer into the bytes without copying them, so the array must outlive the reader.
  explicit Reader(const QByteArray& bytes)
      : m_data(reinterpret_cast<const uint8_t*>(bytes.constData())), m_size(size_t(bytes.size())),
        m_unclaimed(m_size) {}

  bool atEnd() const { return m_pos == m_size; }
  size_t remaining() const { return m_size - m_pos; }

  uint8_t byte() {
    need(1);
    return m_data[m_pos++];
  }
  template <typename T> T raw() {
    need(sizeof(T));
    T v;
    // Copied rather than cast, since the position may be unaligned: an int32 that opens a message
    // starts at offset 1.
    std::memcpy(&v, m_data + m_pos, sizeof v);
    m_pos += sizeof v;
    return v;
  }
  size_t size() {
    const uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<uint16_t>();
    return raw<uint32_t>();
  }
  void align(size_t alignment) {
    const size_t mod = m_pos % alignment;
    if (mod) skip(alignment - mod);
  }
  void skip(size_t n) {
    need(n);
    m_pos += n;
  }
  const char* take(size_t n) {
    need(n);
    const char* p = reinterpret_cast<const char*>(m_data + m_pos);
    m_pos += n;
    return p;
  }
  template <typename T> std::vector<T> elements() {
    const size_t n = size();
    align(sizeof(T));
    // Checked before the vector is allocated, so a false size cannot ask for more memory than the
    // message could fill. Dividing avoids a product that might overflow.
    if (n > remaining() / sizeof(T)) throw DecodeError("message corrupted: list size past the end");
    std::vector<T> out(n);
    if (n) std::memcpy(out.data(), take(n * sizeof(T)), n * sizeof(T));
    return out;
  }

  // The outermost value has depth 0 and entries are one deeper than their container; the limit
  // bounds the recursion, and so the stack, on deeply nested input.
  Value value(int depth) {
    if (depth > StandardMessageCodec::kMaxDepth) throw DecodeError("message corrupted: nested too deep");
    const uint8_t type = byte();
    switch (type) {
    case kNull: return {};
    case kTrue: return Value(true);
    case kFalse: return Value(false);
    case kInt32: return Value(raw<int32_t>());
    case kInt64: return Value(raw<int64_t>());
    case kFloat64: align(8); return Value(raw<double>());
    case kString: {
      const size_t n = size();
      const char* p = take(n);
      return Value(QString::fromUtf8(p, qsizetype(n)));
    }
    case kUint8List: {
      const size_t n = size();
      const char* p = take(n);
      return Value(QByteArray(p, qsizetype(n)));
    }
    case kInt32List: return Value(elements<int32_t>());
    case kInt64List: return Value(elements<int64_t>());
    case kFloat64List: return Value(elements<double>());
    case kFloat32List: {
      auto floats = elements<float>();
      return Value(std::vector<double>(floats.begin(), floats.end()));
    }
    case kList: {
      const size_t n = size();
      // An entry takes at least its type byte, so more entries than bytes left cannot be genuine.
      // Maps need two bytes per entry.
      if (n > remaining()) throw DecodeError("message corrupted: list size past the end");
      ValueList list;
      list.reserve(claim(n, 1));
      for (size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
      return Value(std::move(list));
    }
    case kMap: {
      const size_t n = size();
      if (n > remaining() / 2) throw DecodeError("message corrupted: map size past the end");
      ValueMap map;
      map.reserve(claim(n, 2));
      for (size_t i = 0; i < n; ++i) {
        // Key and value are read in separate statements because the order in which function
        // arguments are evaluated is not fixed. Duplicate keys are kept, as the map is a plain
        // vector of pairs.
        Value k = value(depth + 1);
        Value v = value(depth + 1);
        map.emplace_back(std::move(k), std::move(v));
      }
      return Value(std::move(map));
    }
    default:
      throw DecodeError("message corrupted: unknown type byte " + std::to_string(type));
    }
  }

private:
  void need(size_t n) const {
    // m_pos never passes m_size, so the subtraction cannot wrap, whereas m_pos + n could.
    if (n > m_size - m_pos) throw DecodeError("message corrupted: truncated");
  }
  // How many of `count` entries of at least `minBytes` each to reserve room for. Nested containers
  // may each claim nearly all the bytes left, so a reservation only counts on bytes that no earlier
  // one counted on: together they stay within the message's size, and a well-formed message, whose
  // entries all have bytes of their own, still gets exactly the room it needs.
  size_t claim(size_t count, size_t minBytes) {
    // With 100 bytes unclaimed, a list of 90 gets room for 90; a list of 80 nested in it then gets
    // 10 and grows as its entries are really read.
    const size_t granted = std::min(count, m_unclaimed / minBytes);
    m_unclaimed -= granted * minBytes;
    return granted;
  }
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  size_t m_unclaimed; // bytes no reservation has counted on yet
};

void expectEnd(const Reader& reader) {
  if (!reader.atEnd()) throw DecodeError("message corrupted: trailing bytes");
}

QString readText(Reader& reader, const char* what) {
  Value v = reader.value(0);
  if (!v.isString()) throw DecodeError(std::string("message corrupted: ") + what + " is not a text");
  return v.asString();
}

} // namespace

QByteArray StandardMessageCodec::encode(const Value& value) {
  Writer w;
  w.value(value);
  // A member of a local is not moved implicitly on return, so without std::move the array would be
  // copied.
  return std::move(w.bytes);
}

Value StandardMessageCodec::decode(const QByteArray& message) {
  // No bytes at all also reads as null, although encode() writes a null as one type byte.
  if (message.isEmpty()) return {};
  Reader r(message);
  Value v = r.value(0);
  expectEnd(r);
  return v;
}

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  Writer w;
  // The name and the arguments are two values in a row, not a list, so decodeMethodCall reads them
  // one after the other.
  w.value(Value(call.method));
  w.value(call.arguments);
  return std::move(w.bytes);
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message) {
  Reader r(message);
  MethodCall call;
  call.method = readText(r, "method name");
  call.arguments = r.value(0);
  expectEnd(r);
  return call;
}

QByteArray StandardMethodCodec::encodeResponse(const MethodResponse& response) {
  Writer w;
  switch (response.kind) {
  // The empty envelope stands for not implemented; it cannot be mistaken for a success, which has
  // at least a flag and a type byte.
  case MethodResponse::Kind::NotImplemented: return {};
  case MethodResponse::Kind::Success:
    w.byte(0);
    w.value(response.result);
    break;
  case MethodResponse::Kind::Error:
    w.byte(1);
    w.value(Value(response.errorCode));
    // Keeps a missing message apart from an empty one: null is written as a null value, "" as a
    // text of size 0.
    w.value(response.errorMessage.isNull() ? Value() : Value(response.errorMessage));
    w.value(response.errorDetails);
    break;
  }
  return std::move(w.bytes);
}

MethodResponse StandardMethodCodec::decodeResponse(const QByteArray& envelope) {
  if (envelope.isEmpty()) return MethodResponse::notImplemented();
  Reader r(envelope);
  const uint8_t flag = r.byte();
  if (flag == 0) {
    Value v = r.value(0);
    expectEnd(r);
    return MethodResponse::success(std::move(v));
  }
  if (flag != 1) throw DecodeError("envelope corrupted: unknown reply flag " + std::to_string(flag));
  MethodResponse response;
  response.kind = MethodResponse::Kind::Error;
  response.errorCode = readText(r, "error code");
  Value message = r.value(0);
  if (!message.isNull() && !message.isString()) throw DecodeError("envelope corrupted: error message is not a text");
  if (message.isString()) response.errorMessage = message.asString();
  response.errorDetails = r.value(0);
  if (!r.atEnd()) {
    // A stack trace may follow the details; it is a text when present.
    Value trace = r.value(0);
    // The trace is checked and then dropped; reading it moves the position on, so that expectEnd
    // can still refuse whatever follows.
    if (!trace.isNull() && !trace.isString()) throw DecodeError("envelope corrupted: stack trace is not a text");
  }
  expectEnd(r);
  return response;
}

} // namespace uiengine

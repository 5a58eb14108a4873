#pragma once
// Errors the bridge raises itself, beside CoreCallError and the value type errors of the engine.

#include <QString>

#include <stdexcept>
#include <string>

// A failure of the bridge's own rules: an unsupported reply action, an unknown record tag, a record
// of the wrong length, a second bridge in one window, a stream listened to twice.
class BridgeError : public std::runtime_error {
public:
  explicit BridgeError(const QString& text) : std::runtime_error(text.toStdString()) {}
  explicit BridgeError(const std::string& text) : std::runtime_error(text) {}
};

// The core library lacks a C function the bridge needs. Fails only the calls that need it; the
// next use asks the library again.
class SymbolLookupError : public BridgeError {
public:
  explicit SymbolLookupError(const std::string& symbol)
      : BridgeError("Failed to lookup symbol '" + symbol + "': undefined symbol"), m_symbol(symbol) {}

private:
  const std::string& symbol() const { return m_symbol; }

  std::string m_symbol;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const std::string& symbol(const SymbolLookupError& self) { return self.symbol(); }
  };
};

// The close message [2] reached a call that is not a stream.
class StreamClosedSignal : public BridgeError {
public:
  StreamClosedSignal() : BridgeError(std::string("the core closed the reply port")) {}
};

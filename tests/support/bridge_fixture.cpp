/*
 * Gives bridge tests a window whose symbol lookups can be hidden and counted, loops that run
 * events while they wait, and text forms for errors and values. Building a bridge hands it the
 * window's lookup, engine and set of built types, so bridges rebuilt in one window share that
 * state. Thrown errors pass through one chain of helpers that ends in a short name tests can
 * compare.
 */
#include "bridge_fixture.h"

#include "generated_bridge/tavrisol_impl.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "event_wait.h"

// The build runs in the body, once the hidden names and the other members it reads are in place.
BridgeWindow::BridgeWindow(StandInCore& core, std::set<std::string> hiddenSymbols, bool buildNow)
    : hidden(std::move(hiddenSymbols)), m_core(core) {
  if (buildNow) build();
}

// Defined here because the header only forward-declares TavrisolImpl, and destroying the
// unique_ptr needs the complete type.
BridgeWindow::~BridgeWindow() = default;

SymbolLookup BridgeWindow::lookup() {
  // The lookup captures the window itself, so it must not outlive it; names added to the hidden
  // set later affect later asks.
  return [this](const char* name) -> void* {
    // Counted before the hidden check, so asks for hidden symbols show up too.
    ++asked[name];
    if (hidden.count(name)) return nullptr;
    return libraryLookup(m_core.handle())(name);
  };
}

// The new bridge is constructed before the old one is released, so if construction throws, the old
// one stays in place.
void BridgeWindow::build() { m_bridge = std::make_unique<TavrisolImpl>(lookup(), engine, builtTypes); }

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so it is checked at least once even with a
  // timeout of 0.
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    brisen::test::runEventsBriefly(deadline.remainingTime());
  }
  return true;
}

void settleFor(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) brisen::test::runEventsBriefly(deadline.remainingTime());
}

QString errorName(const std::exception& error) {
  if (auto* e = dynamic_cast<const CoreCallError*>(&error)) return e->toString();
  if (auto* e = dynamic_cast<const SymbolLookupError*>(&error))
    return QStringLiteral("lookup ") + QString::fromStdString(SymbolLookupError::TestAccess::symbol(*e));
  if (dynamic_cast<const StreamClosedSignal*>(&error)) return QStringLiteral("closed");
  if (dynamic_cast<const uiengine::TypeError*>(&error)) return QStringLiteral("TypeError");
  if (dynamic_cast<const std::out_of_range*>(&error)) return QStringLiteral("RangeError");
  return QString::fromUtf8(error.what());
}

QString errorText(const std::exception_ptr& error) {
  try {
    // The pointer must hold an exception: rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return errorName(e);
  } catch (const WindowEndedSignal&) {
    return QStringLiteral("window ended");
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

QString thrownBy(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
    return errorText(std::current_exception());
  }
  return QStringLiteral("no error");
}

QString describe(std::monostate) { return QStringLiteral("void"); }
QString describe(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString describe(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }
QString describe(int64_t number) { return QString::number(number); }
// Uses the engine's own number text, since QString::number would keep just six significant digits
// by default.
QString describe(double number) { return uiengine::Value(number).toString(); }

QString describe(const CoreStringList& list) {
  QStringList quoted;
  for (const auto& s : list.toStringList()) quoted << describe(s);
  return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString describe(const std::vector<int32_t>& list) {
  QStringList numbers;
  for (int32_t i : list) numbers << QString::number(i);
  return QLatin1Char('[') + numbers.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString describe(const CursorShape& shape) { return CursorShape::TestAccess::toString(shape); }

// Replaces every single quote, so {'a':1} becomes {"a":1}, and a value cannot contain an
// apostrophe.
std::string js(const char* text) {
  std::string json(text);
  for (char& c : json) {
    if (c == '\'') c = '"';
  }
  return json;
}

std::string sessionIdJson() {
  std::string json = "{\"u8\":[";
  const QByteArray bytes = kSessionId.toRfc4122();
  for (int i = 0; i < bytes.size(); ++i) {
    if (i) json += ',';
    // Without the cast, a byte such as 0x8e could print as -114 instead of 142 where char is
    // signed.
    json += std::to_string(static_cast<uint8_t>(bytes[i]));
  }
  return json + "]}";
}

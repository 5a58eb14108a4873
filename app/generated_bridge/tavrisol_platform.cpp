#include "generated_bridge/tavrisol_platform.h"

#include "generated_bridge/stack_trace.h"

#include <climits>
#include <cstring>

namespace bridge::detail {

const uiengine::Value& successPayload(const uiengine::Value& message) {
  const auto& list = message.asList();
  const int64_t action = list.at(0).asInt();
  switch (action) {
  case 0: return list.at(1);
  case 1: {
    // Read in order, so a short list or a non-text code fails before the message is looked at.
    const QString& code = list.at(1).asString();
    const QString& text = list.at(2).asString();
    throw CoreCallError(code, text, list.at(3));
  }
  case 2: throw StreamClosedSignal();
  default:
    throw BridgeError(QStringLiteral("Unsupported message, action=") + QString::number(action) +
                      QStringLiteral(" raw=") + message.toString());
  }
}

} // namespace bridge::detail

TavrisolPlatform::TavrisolPlatform(TavrisolWire wire, uiengine::Engine& engine, BridgeTypeSet& builtTypes)
    : m_wire(std::move(wire)), m_engine(engine) {
  // Recorded before the hand-over below: a window whose first bridge failed gets no second one.
  if (!builtTypes.insert("TavrisolPlatform").second) {
    throw BridgeError(std::string("TavrisolPlatform must be a single instance: this window already built one"));
  }
  m_wire.store_post_cobject(uiengine::Engine::postFunction());
  m_self = std::make_shared<bridge::detail::StreamHost*>(this);
}

TavrisolPlatform::~TavrisolPlatform() {
  m_self.reset();
  m_callsClosed = true; // a call made while the waiting coroutines unwind is refused
  // Close every port first, so that no reply or item reaches a half-destroyed bridge.
  auto replies = std::move(m_replies);
  auto streams = std::move(m_streams);
  for (auto& [id, entry] : replies) entry.port.reset();
  for (auto& [id, entry] : streams) entry.port.reset();
  // Calls still waiting end with WindowEndedSignal: their coroutines unwind now and are freed.
  for (auto& [id, entry] : replies) entry.slot->fail(std::make_exception_ptr(WindowEndedSignal()));
}

// Encoders -------------------------------------------------------------------------------------------

wire_uint_8_list* TavrisolPlatform::api2wire_uint_8_list(const QByteArray& raw) {
  if (raw.size() > INT32_MAX) throw BridgeError(std::string("a byte list is too long for the core"));
  wire_uint_8_list* record = m_wire.new_uint_8_list_0(static_cast<int32_t>(raw.size()));
  if (!record || (raw.size() > 0 && !record->ptr)) throw BridgeError(std::string("new_uint_8_list_0 gave no record"));
  if (!raw.isEmpty()) std::memcpy(record->ptr, raw.constData(), static_cast<size_t>(raw.size()));
  return record;
}

wire_uint_8_list* TavrisolPlatform::api2wire_String(const QString& raw) { return api2wire_uint_8_list(raw.toUtf8()); }

wire_uint_8_list* TavrisolPlatform::api2wire_Uuid(const QUuid& raw) { return api2wire_uint_8_list(raw.toRfc4122()); }

wire_uint_8_list* TavrisolPlatform::api2wire_opt_String(const std::optional<QString>& raw) {
  return raw ? api2wire_String(*raw) : nullptr;
}

wire_StringList* TavrisolPlatform::api2wire_StringList(const QStringList& raw) {
  if (raw.size() > INT32_MAX) throw BridgeError(std::string("a text list is too long for the core"));
  wire_StringList* record = m_wire.new_StringList_0(static_cast<int32_t>(raw.size()));
  if (!record || (!raw.isEmpty() && !record->ptr)) throw BridgeError(std::string("new_StringList_0 gave no record"));
  for (qsizetype i = 0; i < raw.size(); ++i) record->ptr[i] = api2wire_String(raw[i]);
  return record;
}

wire_int_32_list* TavrisolPlatform::api2wire_int_32_list(const std::vector<int32_t>& raw) {
  if (raw.size() > INT32_MAX) throw BridgeError(std::string("an integer list is too long for the core"));
  wire_int_32_list* record = m_wire.new_int_32_list_0(static_cast<int32_t>(raw.size()));
  if (!record || (!raw.empty() && !record->ptr)) throw BridgeError(std::string("new_int_32_list_0 gave no record"));
  if (!raw.empty()) std::memcpy(record->ptr, raw.data(), raw.size() * sizeof(int32_t));
  return record;
}

// Async ---------------------------------------------------------------------------------------------

int64_t TavrisolPlatform::openReplyPort(const std::shared_ptr<bridge::detail::ReplySlot>& slot) {
  std::weak_ptr<bridge::detail::ReplySlot> weak = slot;
  auto port = m_engine.openPort(
      [this, weak](const uiengine::Value& message) {
        if (auto s = weak.lock()) onReply(s, message);
      },
      /*oneShot=*/true);
  slot->port = port->id();
  m_replies.emplace(slot->port, ReplyEntry{std::move(port), slot});
  return slot->port;
}

void TavrisolPlatform::dropReplyPort(int64_t port) { m_replies.erase(port); }

void TavrisolPlatform::onReply(const std::shared_ptr<bridge::detail::ReplySlot>& slot,
                               const uiengine::Value& message) {
  auto it = m_replies.find(slot->port);
  if (it == m_replies.end()) return; // a later message to a port that already answered
  m_replies.erase(it); // closes the port
  // Resuming may run the caller's code, which may even end the window: touch nothing after it.
  slot->deliver(message);
}

// Sync ----------------------------------------------------------------------------------------------

uiengine::Value TavrisolPlatform::syncPayload(WireSyncReturn record) {
  if (!record) throw BridgeError(std::string("the core returned no result record"));
  uiengine::Value value = uiengine::valueFromNativeObject(record);
  const bool success = value.at(1).asBool(); // a list of at least two, the flag a boolean
  auto& payload = value.asList()[0];
  if (!success) throw CoreCallError(QStringLiteral("EXECUTE_SYNC"), payload.asString());
  return std::move(payload);
}

void TavrisolPlatform::releaseSyncReturn(WireSyncReturn record) {
  if (record) m_wire.free_WireSyncReturn(record);
}

CoreCallError TavrisolPlatform::abortError(const std::exception& error) {
  return CoreCallError(QStringLiteral("EXECUTE_SYNC_ABORT"), QString::fromUtf8(error.what()),
                       uiengine::Value(currentStackTrace()));
}

// Streams -------------------------------------------------------------------------------------------

int TavrisolPlatform::streamCount(std::string_view debugName) const {
  auto it = m_streamCounters.find(debugName);
  return it == m_streamCounters.end() ? 0 : it->second;
}

void TavrisolPlatform::startStream(const std::shared_ptr<bridge::detail::StreamStateBase>& state) {
  const std::string_view debugName = state->description->debugName;
  auto counter = m_streamCounters.find(debugName);
  if (counter == m_streamCounters.end()) counter = m_streamCounters.emplace(std::string(debugName), 0).first;
  state->portName = QString::fromUtf8(debugName.data(), static_cast<qsizetype>(debugName.size())) +
                    QLatin1Char('_') + QString::number(counter->second++);

  std::weak_ptr<bridge::detail::StreamStateBase> weak = state;
  auto port = m_engine.openPort(
      [this, weak](const uiengine::Value& message) {
        if (auto s = weak.lock()) onStreamMessage(s, message);
      },
      /*oneShot=*/false, state->portName);
  state->port = port->id();
  m_streams.emplace(state->port, StreamEntry{std::move(port), state});

  try {
    state->call(state->port);
  } catch (...) {
    // The error reaches the listener from the queue, as any stream error does, not from listen().
    endStream(*state);
    m_engine.postTask([state, error = std::current_exception()] { state->finish(error); });
  }
}

void TavrisolPlatform::endStream(bridge::detail::StreamStateBase& state) {
  state.ended = true;
  m_streams.erase(state.port); // closes the port; later posts to it fail in the core
}

void TavrisolPlatform::onStreamMessage(const std::shared_ptr<bridge::detail::StreamStateBase>& state,
                                       const uiengine::Value& message) {
  if (state->ended) return;
  if (state->cancelled) {
    endStream(*state); // the first message after a cancel closes the port and is dropped
    return;
  }
  std::exception_ptr error;
  bool item = false;
  try {
    state->decodeItem(bridge::detail::successPayload(message));
    item = true;
  } catch (const StreamClosedSignal&) {
    // the normal end
  } catch (...) {
    error = std::current_exception();
  }
  if (item) {
    state->deliverItem();
    return;
  }
  endStream(*state);
  state->finish(error);
}

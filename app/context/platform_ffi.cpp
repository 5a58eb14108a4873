/*
 * Connects a window to the core library: it loads the library, builds the bridge over it, runs the
 * core's start calls and passes the core's global events to registered handlers. init comes first,
 * because the app type and the bridge are unset until then and their accessors throw. Each event
 * text goes from the stream to dispatchEventText, then to tryHandle, and to m_eventCallback only
 * when no handler took it. Handlers are kept by name and tag, with a version per name that reveals
 * changes made during a dispatch.
 */
#include "context/platform_ffi.h"

#include "generated_bridge/detached_task.h"
#include "foundation/json_text.h"

#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcPlatform, "brisen.shell.platform")

namespace {

// This build has no Windows build to ask; it classifies as a current Windows 11.
constexpr int kStandInWindowsBuild = 22631;

} // namespace

PlatformFFI::PlatformFFI(uiengine::Engine& engine, Options options) : m_engine(engine), m_options(std::move(options)) {}

PlatformFFI::~PlatformFFI() {
  // The stream's listener captures this, so the subscription must end before the object does.
  m_globalEvents.cancel();
  // The core library stays loaded: it is shared by every window of the process.
}

const QString& PlatformFFI::appType() const {
  if (!m_appType) throw std::logic_error("PlatformFFI: the app type is read before init");
  return *m_appType;
}

TavrisolImpl& PlatformFFI::ffiBind() const {
  if (!m_ffiBind) throw std::logic_error("PlatformFFI: the bridge is used before it was built");
  return *m_ffiBind;
}

// A library that does not load throws to the caller. A std::exception from the later steps is only
// logged, and init still finishes by reading the version, so a normal return does not prove that
// the core was initialised.
QCoro::Task<void> PlatformFFI::init(QString appType) {
  m_appType = appType;
  // Not guarded: a window without its core cannot start.
  m_library = dlopen(m_options.coreLibraryPath.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!m_library) throw std::runtime_error(std::string("Failed to load ") + m_options.coreLibraryPath.toStdString() + ": " + dlerror());
  qCDebug(lcPlatform).noquote() << "initializing FFI" << appType;
  try {
    m_getRgba = reinterpret_cast<wire_session_get_rgba_fn>(dlsym(m_library, "session_get_rgba"));
    // Leaving here skips the rest of the block, so the bridge is not built and ffiBind() goes on
    // throwing.
    if (!m_getRgba) throw SymbolLookupError("session_get_rgba");

    if (m_options.documentsDir) {
      m_documentsDir = *m_options.documentsDir;
    } else {
      m_documentsDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
      if (m_documentsDir.isEmpty()) qCDebug(lcPlatform) << "Failed to get documents directory: no documents folder";
    }

    m_ffiBind = std::make_unique<TavrisolImpl>(libraryLookup(m_library), m_engine, m_builtBridgeTypes);
    // Needs both m_appType and the bridge. It comes before the core's start calls below, so the
    // stream is already being listened to while they run.
    startListenEvent();

    m_windowsBuildNumber = kStandInWindowsBuild;
    // The host name stands in only when no name was given; a name given as empty text becomes
    // "unknown" below.
    QString device = m_options.deviceName.value_or(QSysInfo::machineHostName());
    if (device.isEmpty()) {
      qCDebug(lcPlatform) << "get windows device info failed: no computer name";
      device = QStringLiteral("unknown");
    }
    qCDebug(lcPlatform).noquote().nospace() << "_appType:" << appType << ",info1-id:" << device << ",info2-name:" << device
                                            << ",dir:" << m_documentsDir;
    // These calls run one after another, and a failure in one skips those after it.
    if (m_options.isConnectionManager) co_await m_ffiBind->cmInit();
    co_await m_ffiBind->mainDeviceId(device);
    co_await m_ffiBind->mainDeviceName(device);
    co_await m_ffiBind->mainSetHomeDir();
    co_await m_ffiBind->mainInit(m_documentsDir, QString());
  } catch (const std::exception& e) {
    qCDebug(lcPlatform).noquote() << "initialize failed:" << e.what();
  }
  m_appVersion = co_await getVersion();
}

QCoro::Task<QString> PlatformFFI::getVersion() const { co_return QCoreApplication::applicationVersion(); }

QCoro::Task<bool> PlatformFFI::invokeMethod() const { co_return false; }

void PlatformFFI::startListenEvent() {
  m_streamName = *m_appType;
  // Remote windows add their id so that each has its own stream name: window 3 listens on
  // "remote,3", while a file transfer window uses plain "file transfer".
  if (m_streamName == QLatin1String("remote")) m_streamName += QLatin1Char(',') + QString::number(m_options.windowId);
  // Each event is its own task; the stream does not wait for it.
  m_globalEvents = m_ffiBind->startGlobalEventStream(m_streamName).listen([this](QString text) {
    startDetached(dispatchEventText(std::move(text)), lcPlatform(), "a global event's dispatch");
  });
}

PlatformFFI::NameEntry* PlatformFFI::findName(const QString& name) {
  for (auto& entry : m_eventHandlers) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Returns false only when the tag is taken and replace is false. A new tag raises
// structureVersion, which stops a running dispatch of that name; a replacement does not.
bool PlatformFFI::registerEventHandler(const QString& name, const QString& tag, EventHandler handler, bool replace) {
  qCDebug(lcPlatform).noquote() << "registerEventHandler" << name << tag;
  NameEntry* entry = findName(name);
  if (!entry) {
    m_eventHandlers.push_back({name, {}, 0});
    entry = &m_eventHandlers.back();
  }
  for (auto& t : entry->tags) {
    if (t.tag != tag) continue;
    if (!replace) return false; // the first handler keeps its tag
    t.handler = std::make_shared<EventHandler>(std::move(handler)); // keeps its place
    return true;
  }
  entry->tags.push_back({tag, std::make_shared<EventHandler>(std::move(handler))});
  ++entry->structureVersion;
  return true;
}

void PlatformFFI::unregisterEventHandler(const QString& name, const QString& tag) {
  qCDebug(lcPlatform).noquote() << "unregisterEventHandler" << name << tag;
  NameEntry* entry = findName(name);
  if (!entry) return;
  const auto before = entry->tags.size();
  std::erase_if(entry->tags, [&](const TagEntry& t) { return t.tag == tag; });
  // Keeping the emptied entry also keeps its count. If it were erased, a later registration would
  // start again from 0 and could match the version a suspended dispatch remembers.
  if (entry->tags.size() != before) ++entry->structureVersion; // an emptied name stays, with no handler
}

// Awaits the name's handlers one at a time in registration order. True means that at least one
// handler was there, whatever it did with the event; false lets dispatchEventText try the
// callback.
QCoro::Task<bool> PlatformFFI::tryHandle(Json event) {
  auto nameIt = event.find("name");
  if (nameIt == event.end() || !nameIt->is_string()) co_return false;
  const QString name = QString::fromStdString(nameIt->get<std::string>());
  NameEntry* entry = findName(name);
  if (!entry || entry->tags.empty()) co_return false;
  const uint64_t version = entry->structureVersion;
  for (size_t i = 0;; ++i) {
    entry = findName(name);
    // Checked before each handler and once more after the last. With tags a and b at version 2, a
    // handler a that unregisters b makes it 3, and the dispatch throws before reaching b.
    if (!entry || entry->structureVersion != version) throw ConcurrentModificationError();
    if (i >= entry->tags.size()) break;
    // The shared pointer also keeps the handler alive if it is replaced or unregistered while it
    // is awaited.
    auto handler = entry->tags[i].handler; // a replacement during the call does not end the dispatch
    co_await (*handler)(event);
  }
  co_return true;
}

QCoro::Task<void> PlatformFFI::dispatchEventText(QString text) {
  try {
    Json event = json_text::parse(text);
    if (!event.is_object()) throw std::runtime_error("the event is not a JSON object");
    const bool handled = co_await tryHandle(event);
    if (!handled && m_eventCallback) {
      // A copy, so the callable outlives the await even if m_eventCallback is set anew meanwhile.
      auto callback = m_eventCallback;
      co_await callback(event);
    }
  } catch (const Json::parse_error& e) {
    // The parser's own text quotes the input, which may hold a secret.
    qCDebug(lcPlatform).noquote() << "json.decode fail(): invalid JSON at byte" << e.byte;
  } catch (const std::exception& e) {
    // Exceptions from handlers and the callback end here too, not only decoding failures.
    qCDebug(lcPlatform).noquote() << "json.decode fail():" << e.what();
  }
}

// Empty when the symbol was not found or the core returns null. The span does not own its bytes,
// and length is taken from the caller as it is, so it must not exceed what the core holds.
std::optional<std::span<const uint8_t>> PlatformFFI::getRgba(const QUuid& sessionId, int display, size_t length) const {
  if (!m_getRgba) return std::nullopt;
  const QByteArray id = sessionId.toString(QUuid::WithoutBraces).toUtf8(); // freed after the call
  const uint8_t* bytes = m_getRgba(id.constData(), display);
  if (!bytes) return std::nullopt;
  return std::span<const uint8_t>(bytes, length);
}

int64_t PlatformFFI::getRgbaSize(const QUuid& sessionId, int display) {
  // Throws before the bridge is built, where getRgba returns empty. The display must not be
  // negative: -1 would reach the core as 18446744073709551615.
  return ffiBind().sessionGetRgbaSize(sessionId, static_cast<uint64_t>(display));
}

void PlatformFFI::nextRgba(const QUuid& sessionId, int display) {
  ffiBind().sessionNextRgba(sessionId, static_cast<uint64_t>(display));
}

QString PlatformFFI::translate(const QString& name, const QString& locale) { return ffiBind().translate(name, locale); }

void PlatformFFI::registerPixelbufferTexture(const QUuid& sessionId, int display, uint64_t pointer) {
  // The pointer travels as a plain 64-bit number; nothing is checked or kept on this side.
  ffiBind().sessionRegisterPixelbufferTexture(sessionId, static_cast<uint64_t>(display), pointer);
}

void PlatformFFI::registerGpuTexture(const QUuid& sessionId, int display, uint64_t pointer) {
  ffiBind().sessionRegisterGpuTexture(sessionId, static_cast<uint64_t>(display), pointer);
}

/*
 * Keeps the controlled side's client list, tab strip and password text in step with the core. A
 * repeating tick starts a step that reads the connect status, in the connection manager hands the
 * core the client count to check, and then refreshes the password settings; a count mismatch makes
 * the whole list be read again. Connection events change the same list and tabs between refreshes,
 * and a client is tied to its tab by the decimal text of its id. Coroutines that use members after
 * a wait hold a guarded pointer, because the model can be destroyed while the core answers.
 */
#include "models/server_model.h"

#include "common/formatter/id_formatter.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/chat_model.h"
#include "models/ffi_model.h"
#include "models/session_clock.h"

#include <nlohmann/json.hpp>

#include <QLoggingCategory>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

Q_LOGGING_CATEGORY(lcServerModel, "brisen.cm.server")

namespace server_model_detail {

using Json = nlohmann::ordered_json;

// A null value counts as missing, so the readers below report it as a missing key and not as a
// wrong type.
const Json& requiredKey(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) throw ClientRecordError(std::string("missing key \"") + key + "\"");
  return *it;
}

// With a default in `absent`, a missing or null key gives that default. A value of another type
// still throws: "privacy_mode": 0 is refused, not read as false.
bool readBool(const Json& json, const char* key, std::optional<bool> absent = std::nullopt) {
  const auto it = json.find(key);
  if ((it == json.end() || it->is_null()) && absent) return *absent;
  const Json& value = requiredKey(json, key);
  if (!value.is_boolean()) throw ClientRecordError(std::string("\"") + key + "\" is not a boolean");
  return value.get<bool>();
}

QString readText(const Json& json, const char* key, bool optional = false) {
  const auto it = json.find(key);
  if ((it == json.end() || it->is_null()) && optional) return {};
  const Json& value = requiredKey(json, key);
  if (!value.is_string()) throw ClientRecordError(std::string("\"") + key + "\" is not a string");
  return QString::fromStdString(value.get<std::string>());
}

// Values above the signed 64-bit maximum are clamped before the range check, because converting
// them would wrap: 18446744073709551615 would turn into -1 and pass as a valid id. Clamped, it
// fails the 32-bit test like any other large number.
int64_t readId(const Json& json) {
  const Json& value = requiredKey(json, "id");
  if (!value.is_number_integer()) throw ClientRecordError("\"id\" is not an integer");
  const int64_t id = value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())
                         ? std::numeric_limits<int64_t>::max()
                         : value.get<int64_t>();
  if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
    throw ClientRecordError("\"id\" does not fit 32 bits");
  return id;
}

} // namespace server_model_detail

// A reader that throws releases the half-filled record, so a caller gets a complete client or
// none.
std::shared_ptr<Client> Client::fromJson(const nlohmann::ordered_json& json) {
  using namespace server_model_detail;
  if (!json.is_object()) throw ClientRecordError("a client record is not a map");
  auto c = std::make_shared<Client>();
  // Read in the record's order: the first bad key ends the read.
  c->id = readId(json);
  c->authorized = readBool(json, "authorized");
  c->isFileTransfer = readBool(json, "is_file_transfer");
  c->isViewCamera = readBool(json, "is_view_camera");
  // May be missing or null, as may the avatar and the privacy mode below; any other absent key
  // refuses the whole record.
  c->isTerminal = readBool(json, "is_terminal", false);
  c->portForward = readText(json, "port_forward");
  c->name = readText(json, "name");
  c->avatar = readText(json, "avatar", true);
  c->peerId = readText(json, "peer_id");
  c->keyboard = readBool(json, "keyboard");
  c->clipboard = readBool(json, "clipboard");
  c->audio = readBool(json, "audio");
  c->file = readBool(json, "file");
  c->restart = readBool(json, "restart");
  c->recording = readBool(json, "recording");
  c->blockInput = readBool(json, "block_input");
  c->privacyMode = readBool(json, "privacy_mode", false);
  c->disconnected = readBool(json, "disconnected");
  c->fromSwitch = readBool(json, "from_switch");
  c->inVoiceCall = readBool(json, "in_voice_call");
  c->incomingVoiceCall = readBool(json, "incoming_voice_call");
  return c;
}

// An ordered_json object writes its keys in the order of insertion, so the order of these
// assignments is the order in the text. An avatar that was absent when read is written as an empty
// text.
nlohmann::ordered_json Client::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = id;
  json["authorized"] = authorized;
  json["is_file_transfer"] = isFileTransfer;
  json["is_view_camera"] = isViewCamera;
  json["is_terminal"] = isTerminal;
  json["port_forward"] = portForward.toStdString();
  json["name"] = name.toStdString();
  json["avatar"] = avatar.toStdString();
  json["peer_id"] = peerId.toStdString();
  json["keyboard"] = keyboard;
  json["clipboard"] = clipboard;
  json["audio"] = audio;
  json["file"] = file;
  json["restart"] = restart;
  json["recording"] = recording;
  json["block_input"] = blockInput;
  json["privacy_mode"] = privacyMode;
  json["disconnected"] = disconnected;
  json["from_switch"] = fromSwitch;
  json["in_voice_call"] = inVoiceCall;
  json["incoming_voice_call"] = incomingVoiceCall;
  return json;
}

// The first match wins, so a record with both the file-transfer flag and a port-forward text is a
// file client. With no flag set and an empty text it is a remote session.
ClientType Client::type() const {
  if (isFileTransfer) return ClientType::file;
  if (isViewCamera) return ClientType::camera;
  if (isTerminal) return ClientType::terminal;
  if (!portForward.isEmpty()) return ClientType::portForward;
  return ClientType::remote;
}

ServerModel::ServerModel(FFI& owner) : m_owner(&owner) {
  idPlaceholder = translate(owner.app(), QStringLiteral("Generating ..."));
  serverId.set(idPlaceholder);
  passwordField.set(idPlaceholder);
  // Made here, unlike the poll timers, because scheduleMinimise, cancelMinimise and
  // minimisePending use it without a null test.
  m_minimiseTimer = owner.clock().makeTimer();
}

// Defined here because the header only declares SessionTimer, and destroying the unique_ptr
// members needs the complete type.
ServerModel::~ServerModel() = default;

namespace server_model_detail {

constexpr std::chrono::milliseconds kPollInterval{ServerModel::kPollMs};
constexpr std::chrono::milliseconds kMinimiseDelay{ServerModel::kMinimiseMs};

// Records carry names and peer ids, so a text that does not decode is described by its length and
// where the parser stopped, never quoted.
Json decodeJsonText(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error("undecodable JSON at byte " + std::to_string(e.byte) + " of a " +
                             std::to_string(text.size()) + "-byte text");
  }
}

// The event carries the record as JSON text inside a string, so it is decoded a second time here.
// A nested object in its place throws.
std::shared_ptr<Client> clientOfEvent(const Json& evt) {
  const auto it = evt.find("client");
  if (it == evt.end() || !it->is_string()) throw ClientRecordError("\"client\" is not a text");
  return Client::fromJson(decodeJsonText(it->get<std::string>()));
}

// A key that is missing or holds no text gives an empty string instead of an exception;
// onClientRemove counts on this, as an empty id then fails its number check.
QString eventString(const Json& evt, const char* key) {
  const auto it = evt.find(key);
  if (it == evt.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// Resets the running flag of the poll however its step ends, unless the model went first.
struct PollRunningReset {
  QPointer<ServerModel> model;
  bool& flag;
  // The flag is a member of the model, so it may be written only while the guarded pointer is
  // still set.
  ~PollRunningReset() {
    if (model) flag = false;
  }
};

} // namespace server_model_detail

bool ServerModel::inCmProcess() const {
  return m_owner && m_owner->app().currentDesktopType() == DesktopType::cm;
}

// Awaits nothing: the hook's task is handed on detached, so a caller cannot take the window change
// as done when this returns.
void ServerModel::runWindowHook(const std::function<QCoro::Task<void>()>& hook, const char* what) {
  if (!hook) {
    qCDebug(lcServerModel) << "no connection-manager window hook to" << what;
    return;
  }
  startDetached(hook(), lcServerModel(), what);
}

// The member keeps the raw stored text, which updatePasswordModel compares with its next read; an
// unknown or empty text turns into the default only here.
QString ServerModel::verificationMethod() const {
  if (m_verificationMethod == QLatin1String("use-temporary-password") ||
      m_verificationMethod == QLatin1String("use-permanent-password") ||
      m_verificationMethod == QLatin1String("use-both-passwords"))
    return m_verificationMethod;
  return QStringLiteral("use-both-passwords");
}

// The length is handled as text, as the option holds it: "7" or an empty text gives "6".
QString ServerModel::temporaryPasswordLength() const {
  if (m_temporaryPasswordLength == QLatin1String("6") || m_temporaryPasswordLength == QLatin1String("8") ||
      m_temporaryPasswordLength == QLatin1String("10"))
    return m_temporaryPasswordLength;
  return QStringLiteral("6");
}

// The poll.

void ServerModel::startPolling() {
  using namespace server_model_detail;
  FFI* o = m_owner;
  // An existing m_pollTimer is the mark that polling has begun; isPolling reads the same pointer.
  if (!o || m_pollTimer) return;
  m_pollTimer = o->clock().makeTimer();
  m_firstPollTimer = o->clock().makeTimer();
  // A separate timer gives the early step; with the tick alone the first read would come only
  // after 500 ms.
  m_firstPollTimer->start(std::chrono::milliseconds(0), [this] {
    // The model is passed as an argument because coroutine parameters are copied into the
    // coroutine's frame. A captured `this` would sit in the lambda object, which is gone at the
    // end of this statement while the coroutine may still be waiting.
    startDetached(
        [](ServerModel* model) -> QCoro::Task<void> {
          QPointer<ServerModel> self(model);
          FFI* o = model->m_owner;
          if (!o || !o->app().platformFFI().hasBridge()) co_return;
          bool synced = false;
          try {
            synced = co_await o->app().platformFFI().ffiBind().optionSynced();
          } catch (const std::exception& e) {
            qCDebug(lcServerModel) << "optionSynced failed:" << e.what();
          }
          // A tick may have started a step during the wait for the synced answer, so the running
          // flag is tested after it. When the options are not synced or the question failed, the
          // first read is left to the tick.
          if (!self || !synced || self->m_pollRunning) co_return;
          co_await self->pollStep();
        }(this),
        lcServerModel(), "the first poll");
  });
  // The model's own timer, not one that outlives it; re-armed at every tick, so the period stays
  // 500 ms whatever a step waits for.
  m_pollTimer->start(kPollInterval, [this] { pollTick(); });
}

void ServerModel::pollTick() {
  using namespace server_model_detail;
  // Re-armed first, so the early returns below still leave the next tick scheduled.
  m_pollTimer->start(kPollInterval, [this] { pollTick(); });
  // A step still waiting for the core has the tick's work in hand: no second one beside it.
  if (m_pollRunning) return;
  FFI* o = m_owner;
  if (!o || !o->app().platformFFI().hasBridge()) return;
  startDetached(pollStep(), lcServerModel(), "the poll");
}

QCoro::Task<void> ServerModel::pollStep() {
  using namespace server_model_detail;
  QPointer<ServerModel> self(this);
  FFI* o = m_owner;
  if (!o) co_return;
  TavrisolImpl& core = o->app().platformFFI().ffiBind();
  // Set before the first wait, so a tick that comes while this step is suspended sees it.
  m_pollRunning = true;
  PollRunningReset reset{self, m_pollRunning};
  try {
    const QString statusText = co_await core.mainGetConnectStatus();
    if (!self) co_return;
    const Json status = decodeJsonText(statusText.toStdString());
    const auto num = status.is_object() ? status.find("status_num") : status.end();
    // A status without a whole number leaves connectStatus as it was and does not stop the client
    // check below.
    if (status.is_object() && num != status.end() && num->is_number_integer()) {
      if (num->get<int64_t>() != connectStatus) {
        connectStatus = num->get<int64_t>();
        emit changed();
      }
    } else {
      qCDebug(lcServerModel) << "the connect status has no \"status_num\"";
    }
    if (inCmProcess()) {
      // No value means that the count agrees. A value of whatever text asks for a full refresh,
      // and such a poll neither raises nor resets the count of empty polls.
      const std::optional<QString> mismatch = co_await core.cmCheckClientsLength(uintptr_t(clients.size()));
      if (!self) co_return;
      if (!mismatch) {
        if (!clients.empty()) {
          emptyPollCount = 0;
          if (!hideCm) runWindowHook(cmWindow.show, "show the connection manager");
        } else {
          runWindowHook(cmWindow.hide, "hide the connection manager");
          // The old count is compared and then raised: the first twelve empty polls see 0 to 11,
          // the thirteenth sees 12 and closes the window. Later ones see 13 and more, so the close
          // is not started again unless a listed client has reset the count.
          if (emptyPollCount++ == kEmptyPollsBeforeClose) runWindowHook(cmWindow.close, "close the connection manager");
        }
      } else {
        qCDebug(lcServerModel) << "clients not match!";
        startDetached(updateClientState(), lcServerModel(), "updateClientState");
      }
    }
  } catch (const std::exception& e) {
    qCDebug(lcServerModel) << "the poll step failed:" << e.what();
    // The exception may have come out of a wait during which the model was destroyed.
    if (!self) co_return;
  }
  // Runs also after a failed status or client check. It is detached, so the running flag of the
  // poll does not cover it.
  startDetached(updatePasswordModel(), lcServerModel(), "updatePasswordModel");
}

// Password and approval settings.

QCoro::Task<void> ServerModel::updatePasswordModel() {
  QPointer<ServerModel> self(this);
  FFI* o = m_owner;
  if (!o) co_return;
  AppContext& app = o->app();
  TavrisolImpl& core = app.platformFFI().ffiBind();
  const QString temporaryPassword = co_await core.mainGetTemporaryPassword();
  const QString method = co_await core.mainGetOption(QStringLiteral("verification-method"));
  const QString length = co_await core.mainGetOption(QStringLiteral("temporary-password-length"));
  const QString mode = co_await core.mainGetOption(QStringLiteral("approve-mode"));
  const bool numeric = co_await mainGetBoolOption(app, QStringLiteral("allow-numeric-one-time-password"));
  if (!self) co_return;
  // Gathers the changes of the whole run: three altered settings emit changed() once, and none
  // altered emits nothing.
  bool update = false;
  if (mode != approveMode) {
    approveMode = mode;
    update = true;
  }
  const bool stopped = co_await mainGetBoolOption(app, QStringLiteral("stop-service"));
  if (!self) co_return;
  const QString oldText = passwordField.value();
  // The dash replaces the temporary password while the service is stopped, only the permanent
  // password is in use, or approval is by click. Otherwise an empty answer from the core leaves
  // the old text, so the start-up placeholder stays until there is a password. `method` is the
  // value just read; the member still holds the former one here.
  if (stopped || method == QLatin1String("use-permanent-password") || approveMode == QLatin1String("click"))
    passwordField.set(QStringLiteral("-"));
  else if (!temporaryPassword.isEmpty() && temporaryPassword != passwordField.value())
    passwordField.set(temporaryPassword);
  if (passwordField.value() != oldText) update = true;
  if (method != m_verificationMethod) {
    m_verificationMethod = method;
    update = true;
  }
  if (length != m_temporaryPasswordLength) {
    // The first read after start-up finds nothing stored: only a change the user made renews.
    if (!m_temporaryPasswordLength.isEmpty())
      startDetached(core.mainUpdateTemporaryPassword(), lcServerModel(), "mainUpdateTemporaryPassword");
    // Stored after the test above, which needs the former length. Going from "6" to "8" asks for a
    // new password, and that one is shown by a later run, since this run read its password
    // earlier.
    m_temporaryPasswordLength = length;
    update = true;
  }
  if (numeric != allowNumericOneTimePassword) {
    allowNumericOneTimePassword = numeric;
    update = true;
  }
  if (update) emit changed();
}

// This and the next three functions only write the option to the core. The matching member
// changes, and changed() is emitted, when a later updatePasswordModel reads the value back.
QCoro::Task<void> ServerModel::setVerificationMethod(QString method) {
  if (FFI* o = m_owner) co_await o->app().platformFFI().ffiBind().mainSetOption(QStringLiteral("verification-method"), method);
}

QCoro::Task<void> ServerModel::setTemporaryPasswordLength(QString length) {
  if (FFI* o = m_owner)
    co_await o->app().platformFFI().ffiBind().mainSetOption(QStringLiteral("temporary-password-length"), length);
}

QCoro::Task<void> ServerModel::setApproveMode(QString mode) {
  if (FFI* o = m_owner) co_await o->app().platformFFI().ffiBind().mainSetOption(QStringLiteral("approve-mode"), mode);
}

QCoro::Task<void> ServerModel::switchAllowNumericOneTimePassword() {
  if (FFI* o = m_owner)
    co_await mainSetBoolOption(o->app(), QStringLiteral("allow-numeric-one-time-password"), !allowNumericOneTimePassword);
}

QCoro::Task<void> ServerModel::fetchID() {
  QPointer<ServerModel> self(this);
  FFI* o = m_owner;
  if (!o) co_return;
  const QString id = co_await o->app().platformFFI().ffiBind().mainGetMyId();
  if (!self) co_return;
  // The field holds the grouped text and the core gives the plain id, so the trimmed form is
  // compared; an unchanged id then emits nothing.
  if (id != trimID(serverId.value())) {
    serverId.set(formatID(id));
    emit changed();
  }
}

// Service and clients.

QCoro::Task<void> ServerModel::startService() {
  QPointer<ServerModel> self(this);
  // Set and announced before the core is asked, so screens need not wait for the call below.
  serviceStarted = true;
  emit changed();
  FFI* o = m_owner;
  if (!o) co_return;
  // The connection events reach this model through the owner's dispatcher.
  o->ffiModel().updateEventListener(o->sessionId, QString());
  // Follows the listener's registration, so events sent once the service runs have a receiver. The
  // client list is read only after this call has completed.
  co_await o->app().platformFFI().ffiBind().mainStartService();
  if (!self) co_return;
  startDetached(updateClientState(), lcServerModel(), "updateClientState");
}

QCoro::Task<void> ServerModel::updateClientState() {
  using namespace server_model_detail;
  QPointer<ServerModel> self(this);
  FFI* o = m_owner;
  if (!o) co_return;
  const QString text = co_await o->app().platformFFI().ffiBind().cmGetClientsState();
  if (!self) co_return;
  Json list;
  try {
    // Decoded in full before anything is touched: an unreadable answer leaves the present clients
    // and tabs as they are.
    list = decodeJsonText(text.toStdString());
    if (!list.is_array()) throw std::runtime_error("not a list");
  } catch (const std::exception& e) {
    qCDebug(lcServerModel).noquote() << QStringLiteral("Failed to decode clientsJson (%1 bytes), error %2")
                                            .arg(text.toUtf8().size())
                                            .arg(QString::fromUtf8(e.what()));
    co_return;
  }
  const size_t oldLength = clients.size();
  std::vector<std::shared_ptr<Client>> fresh;
  for (const Json& element : list) {
    // Each record has its own try, so one that cannot be read is logged by its size and the others
    // still load.
    try {
      fresh.push_back(Client::fromJson(element));
    } catch (const std::exception& e) {
      qCDebug(lcServerModel).noquote() << QStringLiteral("Failed to decode clientJson (%1 bytes), error %2")
                                              .arg(element.dump().size())
                                              .arg(QString::fromUtf8(e.what()));
    }
  }
  // A client that stays keeps what the window holds of it: its record object (which its tab's badge
  // watches) with the core's new fields, its tab and page (its connected time runs on), and the
  // selection. Only the tabs of clients gone are dropped.
  const DesktopTabState& tabs = tabController.state().value();
  // The selection is remembered by key because the index can shift when tabs are dropped. With
  // tabs 5, 7 and 9 and the last selected, losing 5 puts index 2 past the end, while "9" still
  // finds its tab.
  const std::optional<QString> selectedKey =
      tabs.selected >= 0 && tabs.selected < int(tabs.tabs.size()) ? std::optional(tabs.tabs[size_t(tabs.selected)].key)
                                                                   : std::nullopt;
  QSet<QString> keys;
  QSet<int64_t> listedAuthorized;
  for (auto& client : fresh) {
    keys.insert(QString::number(client->id));
    if (const auto old = clientById(client->id)) {
      // Must come before the record is overwritten on the next line. A client that went from
      // waiting to authorised is therefore not in this set, and addTab starts the minimise
      // countdown for it.
      if (old->authorized) listedAuthorized.insert(old->id);
      // Assigns the ClientRecord part alone, so the unread count, which belongs to Client, keeps
      // its value.
      static_cast<ClientRecord&>(*old) = static_cast<const ClientRecord&>(*client);
      // The old object goes into the new list, so views that hold its pointer see the new fields.
      client = old;
    }
  }
  tabController.retainKeys(keys);
  clients = std::move(fresh);
  for (const auto& client : clients) addTab(client, listedAuthorized.contains(client->id));
  if (selectedKey && keys.contains(*selectedKey)) tabController.jumpToByKey(*selectedKey, false);
  if (inCmProcess()) {
    if (clients.empty()) runWindowHook(cmWindow.hide, "hide the connection manager");
    else if (!hideCm) runWindowHook(cmWindow.show, "show the connection manager");
  }
  if (clients.size() != oldLength) emit changed();
}

void ServerModel::addTab(const std::shared_ptr<Client>& client, bool listedAuthorized) {
  using namespace server_model_detail;
  TabInfo tab;
  tab.key = QString::number(client->id);
  tab.label = client->name;
  // Marked as not closable, with a close handler that does nothing: in this model tabs go through
  // removeClientAt, updateClientState and closeAll.
  tab.closable = false;
  tab.onClose = [] {};
  // A listed client keeps its tab and page (the page follows the record): a page built for a tab the
  // controller drops would be left with no owner.
  const auto& tabs = tabController.state().value().tabs;
  const bool listed = std::any_of(tabs.begin(), tabs.end(), [&tab](const TabInfo& t) { return t.key == tab.key; });
  if (buildClientPage && !listed) tab.page = buildClientPage(client);
  tabController.add(std::move(tab));
  // Deferred to the event loop, so the caller finishes its work on the list and tabs first. `this`
  // as context cancels the call if the model is destroyed before, and hideCm is read when the call
  // runs.
  QTimer::singleShot(0, this, [this] {
    if (!hideCm) runWindowHook(cmWindow.toFront, "bring the connection manager to the front");
  });
  // A client still waiting for an answer starts no countdown. addConnection leaves the second
  // argument at false, so an authorised client that it passes on does.
  if (client->authorized && !listedAuthorized) scheduleMinimise();
  // The peer's chat thread follows its new connection id.
  if (FFI* o = m_owner) o->chatModel().updateConnIdOfKey(MessageKey{client->peerId, client->id});
}

// By the client's key, not its place: a dragged tab no longer sits at its client's index.
void ServerModel::removeClientAt(size_t index) {
  // Taken before the erase, after which the index names the next client or none. The index must be
  // in range, and a caller looping over the list has to stop after this call.
  const QString key = QString::number(clients[index]->id);
  clients.erase(clients.begin() + std::ptrdiff_t(index));
  tabController.closeBy(key);
}

std::shared_ptr<Client> ServerModel::clientById(int64_t id) const {
  for (const auto& c : clients)
    if (c->id == id) return c;
  return nullptr;
}

void ServerModel::jumpTo(int64_t id) {
  if (clientById(id)) tabController.jumpToByKey(QString::number(id));
}

void ServerModel::setShowElevation(bool show) {
  if (showElevation == show) return;
  showElevation = show;
  emit changed();
}

// A newly listed authorised client minimises the window (at start, a connection, an acceptance),
// a refresh that lists it again does not; and nothing minimises while a client still waits for an
// answer, whose request would go out of sight.
void ServerModel::scheduleMinimise() {
  // One timer: a later acceptance restarts it, so the pointer activity that cancels the pending
  // minimise cancels every earlier one as well.
  m_minimiseTimer->start(server_model_detail::kMinimiseDelay, [this] {
    // Judged when the timer fires, not when it was started: a client that arrives within the three
    // seconds and waits for an answer keeps the window up. One that disconnected without being
    // accepted does not count as waiting.
    const bool waiting =
        std::any_of(clients.begin(), clients.end(), [](const auto& c) { return !c->authorized && !c->disconnected; });
    if (!hideCm && !waiting) runWindowHook(cmWindow.minimise, "minimise the connection manager");
  });
}

// The cancelled minimise is not resumed; the next call of scheduleMinimise starts a fresh
// countdown.
void ServerModel::cancelMinimise() { m_minimiseTimer->stop(); }

bool ServerModel::minimisePending() const { return m_minimiseTimer->isActive(); }

void ServerModel::addConnection(const nlohmann::ordered_json& evt) {
  using namespace server_model_detail;
  try {
    const auto client = clientOfEvent(evt);
    const auto listed = clientById(client->id);
    // An unlisted client is added, waiting or not, and a listed waiting one that now comes as
    // authorised has been accepted. These cases go on to the tab and window steps; any other event
    // for a listed client refreshes its privacy mode and returns.
    if (client->authorized) {
      if (!listed) {
        clients.push_back(client);
      } else if (listed->authorized) {
        // A repeat for an accepted client must not reach addTab, which would raise the window and
        // start the minimise countdown again.
        listed->privacyMode = client->privacyMode;
        emit changed();
        return;
      } else {
        // Changed on the listed object, which views may hold, instead of putting the parsed one in
        // its place.
        listed->authorized = true;
        listed->privacyMode = client->privacyMode;
      }
    } else if (listed) {
      listed->privacyMode = client->privacyMode;
      emit changed();
      return;
    } else {
      clients.push_back(client);
    }
    addTab(client);
    // Drops the entry that the same peer left behind: if it is listed as disconnected under id 4
    // and returns as 9, the tab of 9 is added above and then 4 goes. The loop ends at the first
    // match because the removal shifts the list.
    for (size_t i = 0; i < clients.size(); ++i)
      if (clients[i]->disconnected && clients[i]->peerId == client->peerId) {
        removeClientAt(i);
        break;
      }
    if (inCmProcess() && !hideCm) runWindowHook(cmWindow.show, "show the connection manager");
    emit changed();
  } catch (const std::exception& e) {
    qCDebug(lcServerModel).noquote() << "Failed to call loginRequest,error:" << e.what();
  }
}

void ServerModel::onClientRemove(const nlohmann::ordered_json& evt) {
  using namespace server_model_detail;
  try {
    bool ok = false;
    // The id comes as text here, not as a number as in a record. The check of `ok` matters because
    // a failed conversion yields 0, which could be taken for a client's id.
    const int64_t id = eventString(evt, "id").trimmed().toLongLong(&ok, 10);
    if (!ok) throw std::runtime_error("\"id\" is not a decimal integer");
    // Only the text "true" counts; a JSON boolean is no text and reads as false.
    const bool close = eventString(evt, "close") == QLatin1String("true");
    for (size_t i = 0; i < clients.size(); ++i)
      if (clients[i]->id == id) {
        // Without `close` the client stays listed with its tab, marked as disconnected, until a
        // refresh drops it or addConnection sees its peer return.
        if (close) removeClientAt(i);
        else clients[i]->disconnected = true;
        break;
      }
    if (inCmProcess() && clients.empty()) runWindowHook(cmWindow.hide, "hide the connection manager");
    emit changed();
  } catch (const std::exception& e) {
    qCDebug(lcServerModel).noquote() << "onClientRemove failed,error:" << e.what();
  }
}

void ServerModel::updateVoiceCallState(const nlohmann::ordered_json& evt) {
  using namespace server_model_detail;
  try {
    const auto client = clientOfEvent(evt);
    const auto listed = clientById(client->id);
    // An unlisted client is not added from here; that is left to addConnection and
    // updateClientState.
    if (!listed) return;
    // Only the two call flags are taken over; the rest of the event's record is ignored.
    listed->inVoiceCall = client->inVoiceCall;
    listed->incomingVoiceCall = client->incomingVoiceCall;
    if (client->incomingVoiceCall)
      QTimer::singleShot(0, this, [this] { runWindowHook(cmWindow.toFront, "bring the connection manager to the front"); });
    emit changed();
  } catch (const std::exception& e) {
    qCDebug(lcServerModel).noquote() << "updateVoiceCallState failed:" << e.what();
  }
}

// Accepts the client and marks it at once, without waiting for the core's reply. Narrowing the id
// loses nothing for a client read by fromJson, which refuses ids beyond 32 bits.
void ServerModel::sendLoginResponse(const std::shared_ptr<Client>& client) {
  if (!client) return;
  if (FFI* o = m_owner)
    startDetached(o->app().platformFFI().ffiBind().cmLoginRes(int32_t(client->id), true), lcServerModel(), "cmLoginRes");
  client->authorized = true;
  emit changed();
}

QCoro::Task<void> ServerModel::closeAll() {
  QPointer<ServerModel> self(this);
  FFI* o = m_owner;
  if (!o) co_return;
  TavrisolImpl& core = o->app().platformFFI().ffiBind();
  std::vector<std::pair<int64_t, QCoro::Task<void>>> closing;
  // Every close task is created before the first wait, so this loop over `clients` is never
  // suspended; an event handled during a wait could change the list and break the iteration. The
  // id is kept beside its task for the log.
  for (const auto& c : clients) closing.emplace_back(c->id, core.cmCloseConnection(int32_t(c->id)));
  for (auto& [id, task] : closing) {
    // One connection the core could not close does not keep the window from closing.
    try {
      co_await task;
    } catch (const std::exception& e) {
      qCDebug(lcServerModel) << "cmCloseConnection failed for connection" << id << ":" << e.what();
    }
  }
  if (!self) co_return;
  // Reached also when some connections failed to close, since those errors are caught one by one
  // above.
  clients.clear();
  tabController.clear();
  emit changed();
}

#include "moc_server_model.cpp"

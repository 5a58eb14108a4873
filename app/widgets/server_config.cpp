/*
 * Converts the four server texts between options, a shareable text and a record, and applies a
 * record to the core. An import is decoded at once by importConfig, which then starts
 * setServerConfig detached; that one cleans the values, checks the addresses, remembers the stored
 * options, writes the new ones and puts the old ones back if a write throws. The shared state
 * carries the error lines and the flag that keeps a second import out. Only importConfig sets and
 * clears that flag here, so other callers of setServerConfig must guard against overlap
 * themselves.
 */
#include "widgets/server_config.h"

#include "common/options.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "foundation/coroutine_with.h"
#include "foundation/json_text.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcServerConfig, "brisen.settings.servers")

namespace {

using Json = nlohmann::ordered_json;

// Swaps UTF-16 units, which is exact for ASCII such as base64. Applied twice it gives the text
// back, so encode and decode share it.
QString reversed(QString text) {
  std::reverse(text.begin(), text.end());
  return text;
}

// A member of the configuration object: missing or null is empty, anything but a text an error.
QString configMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return QString();
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + name + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

// Either alphabet, percent escapes undone, missing padding added; anything else is refused.
QByteArray decodeBase64Text(const QString& text) {
  // Escapes are undone before the padding is counted, so a trailing "%3D" counts as "=".
  QByteArray data = QByteArray::fromPercentEncoding(text.toUtf8());
  data.replace('-', '+').replace('_', '/');
  qsizetype end = data.size();
  while (end > 0 && data[end - 1] == '=') --end;
  // Base64 never needs more than two padding characters.
  if (data.size() - end > 2) throw std::runtime_error("too much padding");
  // The padding at the end is already set aside, so a "=" found here sits inside the text and is
  // refused like any other foreign character.
  for (qsizetype i = 0; i < end; ++i) {
    const char c = data[i];
    const bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!digit) throw std::runtime_error("not base64");
  }
  data.truncate(end);
  // Four characters carry three bytes. Two or three left over still hold one or two bytes, but a
  // single one has only six bits. "YWI" has length 3, gets one "=" back and decodes to "ab".
  if (data.size() % 4 == 1) throw std::runtime_error("not base64: impossible length");
  while (data.size() % 4 != 0) data.append('=');
  auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw std::runtime_error("not base64");
  return *decoded;
}

// Drops a single slash only: " relay/ " becomes "relay", while "relay//" becomes "relay/".
QString cleanAddress(const QString& text) {
  QString out = text.trimmed();
  if (out.endsWith(u'/')) out.chop(1);
  return out;
}

} // namespace

ServerConfig::ServerConfig(const QString& idServer, const QString& relayServer, const QString& apiServer, const QString& key)
    : idServer(idServer.trimmed()), relayServer(relayServer.trimmed()), apiServer(apiServer.trimmed()), key(key.trimmed()) {}

// Throws as well when the options are not a JSON object. The option names differ from the member
// names of the shareable text: "custom-rendezvous-server" here is "host" there.
ServerConfig ServerConfig::fromOptions(const Json& options) {
  ServerConfig config;
  if (!options.is_object()) throw std::runtime_error("the options are not a map");
  config.idServer = configMember(options, "custom-rendezvous-server");
  config.relayServer = configMember(options, "relay-server");
  config.apiServer = configMember(options, "api-server");
  config.key = configMember(options, "key");
  return config;
}

// Plain JSON is tried first. Parsing alone does not settle it: a text of digits such as "1234" is
// valid JSON but no object, so it goes on to the base64 path. Members that are absent stay empty,
// and it is up to the caller to insist on an ID server.
ServerConfig ServerConfig::decode(const QString& text) {
  Json object = json_text::parseOrDiscarded(text);
  if (object.is_discarded() || !object.is_object()) {
    // Malformed UTF-8 becomes U+FFFD: the JSON decides whether what is left is a configuration.
    object = json_text::parseOrDiscarded(QString::fromUtf8(decodeBase64Text(reversed(text))));
    if (object.is_discarded() || !object.is_object()) throw std::runtime_error("no configuration object");
  }
  ServerConfig config;
  config.idServer = configMember(object, "host");
  config.relayServer = configMember(object, "relay");
  config.apiServer = configMember(object, "api");
  config.key = configMember(object, "key");
  return config;
}

// Trims again, because records filled by decode or fromOptions keep their spaces. Reversing moves
// any "=" padding to the front of the text, so decode has to reverse before it looks for padding
// at the end.
QString ServerConfig::encode() const {
  const Json object{{"host", idServer.trimmed().toStdString()},
                    {"relay", relayServer.trimmed().toStdString()},
                    {"api", apiServer.trimmed().toStdString()},
                    {"key", key.trimmed().toStdString()}};
  // UTF-8: any name of a server survives the trip, not only ASCII ones.
  const QByteArray bytes = json_text::dump(object).toUtf8();
  return reversed(QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding)));
}

QCoro::Task<bool> setServerConfig(AppContext& app, FFI& session, std::optional<ServerConfigControllers> controllers,
                                  std::shared_ptr<ServerConfigState> state, ServerConfig config) {
  // The reference parameters do not keep their objects alive across a co_await, so these pointers
  // are what gets tested after a wait.
  const QPointer<AppContext> context(&app);
  const QPointer<FFI> sessionRef(&session);
  config.idServer = cleanAddress(config.idServer);
  config.relayServer = cleanAddress(config.relayServer);
  config.apiServer = cleanAddress(config.apiServer);
  config.key = config.key.trimmed();
  if (controllers) {
    const QString values[] = {config.idServer, config.relayServer, config.apiServer, config.key};
    for (std::size_t i = 0; i < 4; ++i)
      if (QLineEdit* field = (*controllers)[i]) field->setText(values[i]);
  }
  // An empty server passes without asking the core. Otherwise an empty answer means accepted, and
  // any other answer is translated into the error line at errorIndex. The lambda captures nothing:
  // what it needs arrives as parameters, which live in the coroutine's frame.
  const auto checkServer = coroutineWith([](QPointer<AppContext> context, std::shared_ptr<ServerConfigState> state,
                                            QString server, int errorIndex) -> QCoro::Task<bool> {
    if (server.isEmpty()) co_return true;
    const QString answer = co_await core(*context).mainTestIfValidServer(server, true);
    // A vanished application counts as a failed check, so the caller stops before it touches the
    // context again.
    if (!context) co_return false;
    state->errors[errorIndex].set(answer.isEmpty() ? QString() : translate(*context, answer));
    co_return state->errors[errorIndex]().isEmpty();
  }, context, state);
  if (!co_await checkServer(config.idServer, 0)) co_return false;
  if (!co_await checkServer(config.relayServer, 1)) co_return false;
  if (!config.apiServer.isEmpty() && !config.apiServer.startsWith(QLatin1String("http://")) &&
      !config.apiServer.startsWith(QLatin1String("https://"))) {
    state->errors[2].set(translate(*context, QStringLiteral("API Server")) + QStringLiteral(": ") +
                         translate(*context, QStringLiteral("invalid_http")));
    co_return false;
  }
  // Read before the writes, since afterwards the core answers with the new address; the two are
  // compared below to decide on the logout.
  const QString oldApiServer = co_await core(*context).mainGetApiServer();
  if (!context) co_return false;
  const QString keys[] = {QStringLiteral("custom-rendezvous-server"), QStringLiteral("relay-server"),
                          QStringLiteral("api-server"), QStringLiteral("key")};
  const QString values[] = {config.idServer, config.relayServer, config.apiServer, config.key};
  // All four former values are collected before the first write, so a rollback never lacks one.
  // keys, values and before share one index.
  QString before[4];
  for (std::size_t i = 0; i < 4; ++i) {
    before[i] = co_await core(*context).mainGetOption(keys[i]);
    if (!context) co_return false;
  }
  // The four belong together: a new ID server with the old relay, API server and key connects nowhere.
  std::size_t written = 0;
  // The exception is carried out of the handler because co_await is not allowed inside a catch
  // block, and the rollback has to wait for the core.
  std::exception_ptr failure;
  try {
    for (; written < 4; ++written) {
      co_await core(*context).mainSetOption(keys[written], values[written]);
      if (!context) co_return false;
    }
  } catch (const std::exception& e) {
    qCDebug(lcServerConfig) << "storing" << keys[written] << "failed, the former servers are put back:" << e.what();
    failure = std::current_exception();
  }
  if (failure) {
    // The failed write may have landed all the same: it is put back too.
    for (std::size_t i = written + 1; i-- > 0;) {
      // Each key has its own try, so one that cannot be put back does not stop the others. If the
      // write at index 2 threw, the loop visits 2, 1 and 0.
      try {
        co_await core(*context).mainSetOption(keys[i], before[i]);
      } catch (const std::exception& e) {
        qCDebug(lcServerConfig) << "putting back" << keys[i] << "failed:" << e.what();
      }
      if (!context) co_return false;
    }
    std::rethrow_exception(failure);
  }
  const QString newApiServer = co_await core(*context).mainGetApiServer();
  // The new values are stored by now, so the answer is true even if the application or session is
  // gone; only the logout is skipped.
  if (!context || !sessionRef) co_return true;
  UserModel& user = sessionRef->userModel();
  // The login belongs to the server that gave it: told there that it ends.
  if (!oldApiServer.isEmpty() && oldApiServer != newApiServer && user.isLogin())
    startDetached(user.logOut(oldApiServer), lcServerConfig(), "logging out of the former API server");
  co_return true;
}

std::optional<ServerConfig> importConfig(AppContext& app, FFI& session, ServerConfigControllers controllers,
                                         std::shared_ptr<ServerConfigState> state, std::optional<QString> text) {
  // Two submissions would interleave their checks and writes.
  if (state->inProgress()) {
    qCDebug(lcServerConfig) << "import refused while a submission runs";
    return std::nullopt;
  }
  const QString trimmed = text ? text->trimmed() : QString();
  if (trimmed.isEmpty()) {
    showToast(app, translate(app, QStringLiteral("Clipboard is empty")));
    return std::nullopt;
  }
  ServerConfig config;
  try {
    config = ServerConfig::decode(trimmed);
  } catch (const std::exception& e) {
    qCDebug(lcServerConfig) << "the imported text is no configuration:" << e.what();
    showToast(app, translate(app, QStringLiteral("Invalid server configuration")));
    return std::nullopt;
  }
  // Nothing is stored without an ID server, yet the record is still returned, so a caller can tell
  // this case from a text that could not be decoded.
  if (config.idServer.isEmpty()) {
    showToast(app, translate(app, QStringLiteral("Invalid server configuration")));
    return config;
  }
  // Set before the coroutine starts, so an import arriving during its waits is refused.
  state->inProgress.set(true);
  // Everything is passed as parameters rather than captured: the lambda object dies at the end of
  // this statement, while the parameters are kept in the coroutine's frame.
  startDetached(
      [](QPointer<AppContext> app, QPointer<FFI> session, ServerConfigControllers controllers,
         std::shared_ptr<ServerConfigState> state, ServerConfig config) -> QCoro::Task<void> {
        bool stored = false;
        bool failed = false;
        try {
          stored = co_await setServerConfig(*app, *session, controllers, state, config);
        } catch (const std::exception& e) {
          // The former servers are back in place; the user hears that the import did not take.
          qCDebug(lcServerConfig) << "storing the imported configuration failed:" << e.what();
          failed = true;
        }
        // Reached after success, a failed check and a caught error alike, and placed before the
        // test of app, so the shared state does not stay locked when the application is gone.
        state->inProgress.set(false);
        if (!app) co_return;
        // A thrown error gives "Failed", a check that answered false gives "Invalid server
        // configuration", and only a completed store gives the success text.
        showToast(*app, translate(*app, failed   ? QStringLiteral("Failed")
                                        : stored ? QStringLiteral("Import server configuration successfully")
                                                 : QStringLiteral("Invalid server configuration")));
      }(&app, &session, controllers, state, config),
      lcServerConfig(), "importing a server configuration");
  return config;
}

/*
 * Keeps a window's login in step with the server: the fields the screens read, the two stored
 * options behind them, and the app-wide address books and groups. A login answer with a token and
 * a user, or a good refresh, ends in parseAndUpdateUser(), which sets the fields and stores the
 * user; logOut() and a refused token end in reset(), which empties both. A refresh shows the
 * stored user first, then asks the server, then pulls the other models. The window can end while a
 * request waits, so a guarded pointer is checked before the names and avatar are set again.
 */
#include "models/user_model.h"

#include "common/formatters.h"
#include "common/options.h"
#include "context/app_context.h"
#include "foundation/json_text.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/session_ui.h"

#include <QLoggingCategory>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

Q_LOGGING_CATEGORY(lcUserModel, "brisen.account.user")

namespace {

using Json = nlohmann::ordered_json;

const QString kAccessToken = QStringLiteral("access_token");
const QString kUserInfo = QStringLiteral("user_info");

// A value of "user_info" as text: texts as they are, null or absent empty, anything else its JSON.
QString userInfoText(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  return json_text::dump(*it);
}

// The server's "error" of an answer as text; none when absent or null.
std::optional<QString> serverErrorOf(const Json& body) {
  // refreshCurrentUser() hands over whatever JSON came, so a list or a bare number can arrive
  // here; such an answer carries no error.
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("error");
  if (it == body.end() || it->is_null()) return std::nullopt;
  return it->is_string() ? QString::fromStdString(it->get<std::string>()) : json_text::dump(*it);
}

// A login answer must be a JSON map; throws the decoder's error otherwise.
Json loginAnswerMap(const QString& body) {
  Json json = json_text::parse(body);
  if (!json.is_object()) throw std::runtime_error("the answer is no JSON map");
  return json;
}

// Both outlive the task: a Q_LOGGING_CATEGORY and a literal.
QCoro::Task<void> warnIfLoginKept(QCoro::Task<std::optional<QString>> reset, const QLoggingCategory& category,
                                  const char* what) {
  const std::optional<QString> failure = co_await std::move(reset);
  if (failure) qCWarning(category).noquote() << what << "failed:" << *failure;
}

} // namespace

UserModel::UserModel(FFI& ffi) : m_ffi(ffi) {
  // A new user (or none) makes the last failure stale.
  userName.subscribe(nullptr, [this](const QString&) { networkError.set(QString()); });
}

QString UserModel::displayNameOrUserName() const {
  // Blanks count only for the choice: a display name of two spaces gives the user name, while "
  // Ann " is returned with its spaces.
  return displayName().trimmed().isEmpty() ? userName() : displayName();
}

QString UserModel::accountLabelWithHandle() const {
  const QString u = userName().trimmed();
  const QString d = displayName().trimmed();
  if (u.isEmpty()) return {};
  // User "ann" with display name "Ann B" gives "Ann B (@ann)"; with display name "ann" it gives
  // just "ann". Both texts go into one arg() call, so a "%2" inside a display name stays as typed.
  if (!d.isEmpty() && d != u) return QStringLiteral("%1 (@%2)").arg(d, u);
  return u;
}

QCoro::Task<void> UserModel::refreshCurrentUser() {
  AppContext& app = m_ffi.app();
  // Tells after each wait whether the window's session object, and this model's reference to it,
  // is still there.
  const QPointer<FFI> alive(&m_ffi);
  TavrisolImpl& bridge = core(app);
  if (bridge.isDisableAccount()) co_return;
  networkError.set(QString());
  errorFromServer.set(false);
  const QString token = bridge.mainGetLocalOption(kAccessToken);
  // Without a token there is nobody to ask for, so no request is sent, but the other models are
  // still pulled.
  if (token.isEmpty()) {
    co_await updateOtherModels(app);
    co_return;
  }
  // Puts the stored names on screen at once, so that they show while the server is being asked and
  // remain if it does not answer.
  updateLocalUserInfo();
  const QString api = co_await bridge.mainGetApiServer();
  const QString id = co_await bridge.mainGetMyId();
  const QString uuid = co_await bridge.mainGetUuid();
  if (!alive) co_return;
  AccountGuards& guards = app.accountGuards();
  // Looked at only after the waits above, with no wait between the test and the setting: of
  // several calls that got this far together, one goes on. The others return without pulling the
  // other models.
  if (guards.refreshingUser) co_return;
  guards.refreshingUser = true;
  // The guard belongs to the AppContext, not to this model, so it needs its own pointer: it must
  // be released even when the window's session object has ended meanwhile.
  const QPointer<AppContext> appAlive(&app);
  std::optional<QString> failure;
  try {
    const HttpHeaders headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                              {QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
    const Json body{{"id", id.toStdString()}, {"uuid", uuid.toStdString()}};
    HttpResponse response;
    try {
      response = co_await HttpService(app, requestTimeout)
                     .sendRequest(api + QStringLiteral("/api/currentUser"), HttpMethod::post, headers, json_text::dump(body));
    } catch (const HttpError& e) {
      // Set here, before the outer handler runs: that one fills networkError only when it is
      // empty, so the message of the HttpError wins over the general text.
      if (alive) networkError.set(e.message());
      throw;
    }
    // Released as soon as the answer is in, ahead of every early return below; the handling of the
    // answer does not wait on anything.
    if (appAlive) appAlive->accountGuards().refreshingUser = false;
    if (!alive) co_return;
    // Both statuses end the login, but only a 401 also empties the address books and groups. The
    // reset runs detached, and control goes on to updateOtherModels() at the end.
    if (response.statusCode == 401 || response.statusCode == 400) {
      startReset(response.statusCode == 401, lcUserModel(), "the logout the server asked for");
    } else {
      const Json json = json_text::parse(response.body);
      // Tested before the status, so that a 500 with {"error": "busy"} is reported as the server's
      // own "busy" and not as "HTTP 500". The flag must be set before the throw, because the
      // handler below sees only an exception.
      if (const auto error = serverErrorOf(json)) {
        errorFromServer.set(true);
        throw std::runtime_error(error->toStdString());
      }
      // Only a 200 carries the user: a gateway's 502 with {} would read as a user without names and
      // log the user out on screen while the token stays.
      if (response.statusCode != 200)
        throw std::runtime_error(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
      parseAndUpdateUser(UserPayload::fromJson(json));
    }
  } catch (const std::exception& e) {
    const QString text = accountErrorText(e);
    qCDebug(lcUserModel).noquote() << "Failed to refreshCurrentUser:" << text;
    // Reached for a malformed answer, a server error, an unexpected status and an HttpError; the
    // last has normally left its message already.
    if (alive && networkError().isEmpty()) networkError.set(text);
  }
  // Releases the guard on the paths that threw before an answer came; without it no later refresh
  // would get past the test above.
  if (appAlive) appAlive->accountGuards().refreshingUser = false;
  if (!alive) co_return;
  co_await updateOtherModels(app);
}

QCoro::Task<LoginResponse> UserModel::login(LoginRequest request) {
  AppContext& app = m_ffi.app();
  const QPointer<FFI> alive(&m_ffi);
  TavrisolImpl& bridge = core(app);
  const QString api = co_await bridge.mainGetApiServer();
  const QString body = json_text::dump(request.toJson(bridge));
  // No headers of its own: the service sends only its Content-Type, never a stale token.
  const HttpResponse response =
      co_await HttpService(app, requestTimeout).sendRequest(api + QStringLiteral("/api/login"), HttpMethod::post, std::nullopt, body);
  // The answer is dropped when the window has gone. The caller is owed a LoginResponse, so this
  // has to be an exception and not a plain return.
  if (!alive) throw std::runtime_error("the window's account ended");
  Json json;
  try {
    json = loginAnswerMap(response.body);
  } catch (const std::exception& e) {
    qCDebug(lcUserModel).noquote() << "login: jsonDecode resp body failed:" << accountErrorText(e);
    // A gateway's HTML page with status 502 shows "HTTP 502" for two seconds before the decoder's
    // error goes on to the caller. With status 200 the exception is the only sign.
    if (response.statusCode != 200 && m_ffi.ui().coreToast)
      m_ffi.ui().coreToast(QStringLiteral("error"), QStringLiteral("HTTP %1").arg(response.statusCode),
                           std::chrono::milliseconds(2000));
    throw;
  }
  // A 403 with {"error": "x"} throws status 403 and text "x"; without an "error" the text is empty
  // and the status has to speak for itself.
  if (response.statusCode != 200) throw RequestException(response.statusCode, serverErrorOf(json).value_or(QString()));
  // Code 0 marks a refusal that came with status 200.
  if (const auto error = serverErrorOf(json)) throw RequestException(0, *error);
  co_return getLoginResponseFromAuthBody(json);
}

LoginResponse UserModel::getLoginResponseFromAuthBody(const Json& body) {
  LoginResponse response;
  try {
    response = LoginResponse::fromJson(body);
  } catch (const std::exception& e) {
    qCDebug(lcUserModel).noquote() << "login: jsonDecode LoginResponse failed:" << accountErrorText(e);
    throw;
  }
  // All three conditions must hold. An answer of another type, or one without a token or user, is
  // returned as read and leaves the fields and the stored user as they were.
  if (response.type == QLatin1String("access_token") && response.accessToken && response.user)
    parseAndUpdateUser(*response.user);
  return response;
}

QCoro::Task<void> UserModel::logOut(std::optional<QString> apiServer) {
  AppContext& app = m_ffi.app();
  const QPointer<FFI> alive(&m_ffi);
  TavrisolImpl& bridge = core(app);
  std::optional<QString> loadingTag;
  OverlayDialogManager* manager = nullptr;
  // The waiting dialog is a nicety: when it cannot be shown, loadingTag stays empty, the dismissal
  // at the end is skipped and the logout goes on.
  try {
    manager = &m_ffi.dialogManager();
    if (const auto& show = m_ffi.ui().dialogManager.showLoading)
      loadingTag = show(*manager, translate(app, QStringLiteral("Waiting")), {});
  } catch (const std::exception& e) {
    qCDebug(lcUserModel).noquote() << "no waiting dialog for the logout:" << e.what();
  }
  try {
    QString server;
    // A server named by the caller is used as given, even an empty one; only without one is the
    // core asked.
    if (apiServer) server = *apiServer;
    else server = co_await bridge.mainGetApiServer();
    HttpHeaders headers(getHttpHeaders(app));
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const QString id = co_await bridge.mainGetMyId();
    const QString uuid = co_await bridge.mainGetUuid();
    const Json body{{"id", id.toStdString()}, {"uuid", uuid.toStdString()}};
    // The status of the answer is not looked at, and a time-out or refused connection is only
    // logged below, so an unreachable server cannot keep the user logged in here.
    co_await HttpService(app, kLogoutTimeout)
        .sendRequest(server + QStringLiteral("/api/logout"), HttpMethod::post, headers, json_text::dump(body));
  } catch (const std::exception& e) {
    qCDebug(lcUserModel).noquote() << "request /api/logout failed: err=" << accountErrorText(e);
  }
  if (!alive) co_return;
  // The server has ended the login: the logout ends here too, and says so when the store kept it.
  const std::optional<QString> failure = co_await reset(true);
  if (!alive) co_return;
  // Dismissed only after reset(), so the waiting dialog also covers the clearing of the store and
  // of the other models.
  if (loadingTag && manager && m_ffi.ui().dialogManager.dismissByTag) m_ffi.ui().dialogManager.dismissByTag(*manager, *loadingTag);
  if (failure && m_ffi.ui().toast) m_ffi.ui().toast(writeFailedText(app, *failure), kToastDefaultAlignment);
}

QCoro::Task<std::optional<QString>> UserModel::reset(bool alsoOtherModels) {
  AppContext& app = m_ffi.app();
  const QPointer<FFI> alive(&m_ffi);
  TavrisolImpl& bridge = core(app);
  std::optional<QString> failure;
  // A failure on the first key does not stop the second from being cleared; the first reason is
  // the one reported.
  for (const QString& key : {kAccessToken, kUserInfo}) {
    try {
      co_await bridge.mainSetLocalOption(key, QString());
    } catch (const std::exception& e) {
      // A bridge error is a refusal too; the window's end is no std::exception and passes by.
      qCDebug(lcUserModel).noquote() << "clearing" << key << "failed:" << callFailureReason(e);
      if (!failure) failure = callFailureReason(e);
    }
    // The failure is the coroutine's own and can still be returned, but the fields below may no
    // longer be touched.
    if (!alive) co_return failure;
  }
  if (alsoOtherModels) {
    // The app-wide session object's books and groups are the ones on screen.
    FFI* global = nullptr;
    try {
      // Throws when there is no such object; the reset then skips the books and groups and still
      // clears this window's fields.
      global = &app.globalFFI();
    } catch (const std::exception&) {
      qCDebug(lcUserModel) << "no app-wide session object to reset the address book and groups of";
    }
    if (global) {
      // The app-wide object may be another than this window's, so it is watched separately: it can
      // end while the books are being reset, and the groups are then left alone.
      const QPointer<FFI> globalAlive(global);
      // Both clear what they show before they ask the core to forget their caches; a cache the
      // core keeps does not keep the other model on screen.
      try {
        co_await global->abModel().reset();
      } catch (const std::exception& e) {
        qCDebug(lcUserModel).noquote() << "clearing the books' cache failed:" << callFailureReason(e);
      }
      try {
        if (globalAlive) co_await global->groupModel().reset();
      } catch (const std::exception& e) {
        qCDebug(lcUserModel).noquote() << "clearing the groups' cache failed:" << callFailureReason(e);
      }
    }
    if (!alive) co_return failure;
  }
  // Comes last, so isLogin() turns false only when the stored login and the other models have been
  // dealt with. Emptying the name also clears networkError through the constructor's subscription.
  userName.set(QString());
  displayName.set(QString());
  avatar.set(QString());
  co_return failure;
}

void UserModel::startReset(bool alsoOtherModels, const QLoggingCategory& category, const char* what) {
  // reset() returns a refusal of the store as a value instead of throwing it, so a detached run
  // would lose it; the wrapper turns it into the warning.
  startDetached(warnIfLoginKept(reset(alsoOtherModels), category, what), category, what);
}

std::optional<Json> UserModel::getLocalUserInfo(AppContext& app) {
  const QString text = core(app).mainGetLocalOption(kUserInfo);
  // An empty text is what reset() writes, so it means no stored user and is not worth a log line.
  // Broken JSON and JSON that is no map are logged, and also give none.
  if (text.isEmpty()) return std::nullopt;
  try {
    Json json = json_text::parse(text);
    if (json.is_object()) return json;
    qCDebug(lcUserModel).noquote() << QStringLiteral("Failed to get local user info \"%1\": not a map").arg(text);
  } catch (const std::exception& e) {
    qCDebug(lcUserModel).noquote() << QStringLiteral("Failed to get local user info \"%1\": %2").arg(text, accountErrorText(e));
  }
  return std::nullopt;
}

QCoro::Task<void> UserModel::updateOtherModels(AppContext& app) {
  FFI* global = nullptr;
  try {
    global = &app.globalFFI();
  } catch (const std::exception&) {
    qCDebug(lcUserModel) << "no app-wide session object to pull the address book and groups of";
    co_return;
  }
  // Both pulls do nothing while logged out or while the server cannot be reached. They run side by
  // side: both start before either is awaited.
  QCoro::Task<void> books = global->abModel().pullAb(ForcePullAb::listAndCurrent);
  // Held in a variable and not awaited on the spot, since that would make the second pull wait for
  // the first.
  QCoro::Task<void> groups = global->groupModel().pull();
  co_await books;
  co_await groups;
}

QCoro::Task<Json> UserModel::queryOidcLoginOptions(AppContext& app) {
  const QString api = co_await core(app).mainGetApiServer();
  // With no server set there is nothing to ask, and the caller gets an empty list, not an error.
  if (api.trimmed().isEmpty()) co_return Json::array();
  const HttpResponse response = co_await http_service::get(app, api + QStringLiteral("/api/login-options"));
  if (response.statusCode < 200 || response.statusCode > 299)
    throw RequestException(response.statusCode,
                           response.reasonPhrase.isEmpty() ? QStringLiteral("Request failed") : response.reasonPhrase);
  co_return oidcOptionsFromBody(response.body);
}

Json UserModel::oidcOptionsFromBody(const QString& body) {
  const Json list = json_text::parse(body);
  std::vector<std::string> entries;
  // The whole list is read before any entry is used: an answer that is no list, or a single entry
  // that is no string, throws and nothing of it is offered.
  for (const Json& entry : list.get_ref<const Json::array_t&>()) entries.push_back(entry.get<std::string>());
  static constexpr std::string_view kCommon = "common-oidc/";
  static constexpr std::string_view kOidc = "oidc/";
  for (const std::string& entry : entries) {
    if (!entry.starts_with(kCommon)) continue;
    // The first such entry decides alone, and its "oidc/" neighbours are ignored. What follows the
    // 12 characters of the prefix is itself JSON: common-oidc/[{"name":"one"}] gives
    // [{"name":"one"}].
    Json options = json_text::parse(QString::fromStdString(entry.substr(kCommon.size())));
    if (!options.is_array()) throw std::runtime_error("the common-oidc options are no list");
    return options;
  }
  Json options = Json::array();
  for (const std::string& entry : entries)
    if (entry.starts_with(kOidc)) options.push_back(Json{{"name", entry.substr(kOidc.size())}});
  return options;
}

void UserModel::parseAndUpdateUser(const UserPayload& user) {
  userName.set(user.name);
  displayName.set(user.displayName);
  avatar.set(user.avatar);
  // The fields change at once and the store follows in the background, so a failed write does not
  // hold up or undo the login on screen. The next refresh reads this text back through
  // getLocalUserInfo().
  startDetached(core(m_ffi.app()).mainSetLocalOption(kUserInfo, json_text::dump(user.toJson())), lcUserModel(),
                "storing user_info");
}

void UserModel::updateLocalUserInfo() {
  const auto info = getLocalUserInfo(m_ffi.app());
  // Nothing usable stored leaves the fields as they are; it does not log the user out.
  if (!info) return;
  userName.set(userInfoText(*info, "name"));
  displayName.set(userInfoText(*info, "display_name"));
  avatar.set(userInfoText(*info, "avatar"));
}

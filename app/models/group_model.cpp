/*
 * Pulls the device groups, users and peers that the API server lets the signed-in account see, and
 * publishes them through the model's observable lists. pull() guards the run and leaves the work
 * to _pull(), which fetches the three lists in turn through groupPages() and publishes only once
 * users and peers have both arrived. The run ends by writing the lists and the access token to the
 * core's cache, or by starting a logout when the last status was 401. loadCache() fills the same
 * lists from that cache, at most once and not after a pull. Every page request overwrites the
 * shared lastStatusCode, which pull() reads at the end.
 */
#include "models/group_model.h"

#include "common/formatters.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/json_text.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ab_model.h"
#include "models/api_list_pages.h"
#include "models/ffi.h"
#include "models/user_model.h"
#include "utils/http_service.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcGroupModel, "brisen.account.groups")

using Json = nlohmann::ordered_json;

namespace {

// A missing key and a JSON null both read as an empty string. Any other value that is not a string
// makes get() throw, so one badly typed field fails the whole record.
QString groupText(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// The user model of the app-wide session is preferred; when looking it up throws, the model of the
// given session stands in, so callers get a usable reference either way.
UserModel& groupUsers(FFI& own) {
  try {
    return own.app().globalFFI().userModel();
  } catch (const std::exception&) {
    return own.userModel();
  }
}

// A failure that carries its text already translated for the panel, or none for the debug line only.
struct GroupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

} // namespace

Json DeviceGroupPayload::toGroupCacheJson() const { return Json{{"name", name.toStdString()}}; }

PeerPayload PeerPayload::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a device is not an object");
  PeerPayload payload;
  payload.id = groupText(map, "id");
  const auto info = map.find("info");
  // Anything but an object, a missing key included, is replaced by an empty object, so toPeer()
  // can look up fields without checking the kind first.
  payload.info = std::make_shared<const Json>(info != map.end() && info->is_object() ? *info : Json::object());
  payload.userName = groupText(map, "user_name");
  payload.deviceGroupName = groupText(map, "device_group_name");
  payload.note = groupText(map, "note");
  return payload;
}

// Only the part before " / " is compared, in lower case: "Windows / 11 Pro" is cut at 7, gives
// "windows" and returns "Windows". Without the separator the whole text is compared.
std::optional<QString> groupPlatformOf(const std::optional<QString>& os) {
  if (!os) return std::nullopt;
  const qsizetype cut = os->indexOf(QLatin1String(" / "));
  const QString first = (cut >= 0 ? os->left(cut) : *os).toLower();
  if (first == QLatin1String("windows")) return QStringLiteral("Windows");
  if (first == QLatin1String("linux")) return QStringLiteral("Linux");
  if (first == QLatin1String("macos")) return QStringLiteral("Mac OS");
  if (first == QLatin1String("android")) return QStringLiteral("Android");
  // Last resort over the whole text, for systems that don't lead with the word: "Ubuntu / Linux 6"
  // has the first part "ubuntu", matches none of the names above, and is still reported as Linux.
  if (os->toLower().contains(QLatin1String("linux"))) return QStringLiteral("Linux");
  return std::nullopt;
}

Peer PeerPayload::toPeer() const {
  // The two branches differ in kind, so the result is a temporary copy of the map, kept alive by
  // the reference until the function returns. A payload built without fromJson() may have a null
  // info and then reads as empty.
  const Json& details = info ? *info : Json::object();
  std::optional<QString> os;
  if (const auto it = details.find("os"); it != details.end() && !it->is_null()) os = groupText(details, "os");
  // The platform is written as JSON null, not as an empty string, when "os" is missing, null or
  // not recognised.
  Json map{{"id", id.toStdString()},
           {"loginName", userName.toStdString()},
           {"username", groupText(details, "username").toStdString()},
           {"platform", groupPlatformOf(os) ? Json(groupPlatformOf(os)->toStdString()) : Json(nullptr)},
           {"hostname", groupText(details, "device_name").toStdString()},
           {"device_group_name", deviceGroupName.toStdString()},
           {"note", note.toStdString()}};
  return Peer::fromJson(map);
}

GroupModel::GroupModel(FFI& ffi) : m_ffi(ffi) {
  // The closure reads peers() each time it is called, so the list model sees whatever was
  // published last. The event name must stay equal to the "load_group_peers" that pull() and
  // loadCache() send, since that event makes it reload.
  m_peersModel = std::make_unique<Peers>(QStringLiteral("group peer"), QStringLiteral("load_group_peers"), [this] { return peers(); });
  if (ffi.app().hasPlatformFFI()) m_peersModel->registerHandlers(ffi.app().platformFFI());
}

GroupModel::~GroupModel() = default;

// Does nothing when the group panel is disabled, nobody is logged in, a pull is already running or
// the user model reports a network error. With force false it also does nothing once a pull has
// finished, until reset() clears groupPulled.
QCoro::Task<void> GroupModel::pull(bool force) {
  AppContext& app = m_ffi.app();
  if (core(app).isDisableGroupPanel()) co_return;
  UserModel& users = groupUsers(m_ffi);
  if (!users.isLogin()) co_return;
  if (groupLoading()) co_return;
  if (!users.networkError().isEmpty()) co_return;
  if (!force && groupPulled) co_return;
  // Set before the first wait, so that a second call made while this one is suspended stops at the
  // check above. Each path after this point must reach the line that clears it, which is why
  // exceptions are caught here.
  groupLoading.set(true);
  groupLoadError.set(QString());
  try {
    co_await _pull();
    // Has to come after _pull(), which leaves the error text it examines, and before _saveCache(),
    // so that emptied lists are also what gets cached.
    _tryHandlePullError();
  } catch (const std::exception& e) {
    qCDebug(lcGroupModel).noquote() << "pull accessibles error:" << accountErrorText(e);
  }
  groupLoading.set(false);
  // Set after a failed pull too: an unforced call then doesn't try again by itself.
  groupPulled = true;
  if (app.hasPlatformFFI())
    startDetached(app.platformFFI().tryHandle(Json{{"name", "load_group_peers"}}), lcGroupModel(), "reloading the group peers");
  // Holds the status of the last answered page, not of the whole run: 401 for the device groups
  // followed by 200 for users and peers causes no logout. A refused token skips the save, so the
  // cache isn't rewritten under it.
  if (lastStatusCode == 401) users.startReset(true, lcGroupModel(), "the logout of a refused token");
  else _saveCache();
}

QCoro::Task<void> GroupModel::_pull() {
  std::vector<DeviceGroupPayload> groups;
  // The result is ignored on purpose of the flow below: users and peers are still fetched when the
  // groups fail, and the groups gathered up to the failure are the ones published.
  co_await _getDeviceGroups(groups);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const DeviceGroupPayload& a, const DeviceGroupPayload& b) { return a.name < b.name; });
  std::vector<UserPayload> userList;
  // Returning here or after the peers leaves the published lists as they were; only
  // groupLoadError, set by the failing call, tells of the problem.
  if (!co_await _getUsers(userList)) co_return;
  PeerList peerList;
  if (!co_await _getPeers(peerList)) co_return;
  deviceGroups.set(groups);
  const QString me = groupUsers(m_ffi).userName();
  const auto mine = std::find_if(userList.begin(), userList.end(), [&](const UserPayload& u) { return u.name == me; });
  // Brings the signed-in user to the front and keeps the others in order: for [a, b, me, c] the
  // rotation of the first three gives [me, a, b, c].
  if (mine != userList.end()) std::rotate(userList.begin(), mine, mine + 1);
  users.update([&](std::vector<UserPayload>& list) { list = userList; });
  // The selection may name either a user or a device group, so it is dropped only when neither new
  // list contains it.
  const QString selected = selectedAccessibleItemName();
  const bool known = std::any_of(userList.begin(), userList.end(), [&](const UserPayload& u) { return u.name == selected; }) ||
                     std::any_of(groups.begin(), groups.end(), [&](const DeviceGroupPayload& g) { return g.name == selected; });
  if (!known) selectedAccessibleItemName.set(QString());
  // The fetched peers are new objects, so their online state is carried over by id from the list
  // they replace. This must happen before peers.set(), which discards the old list.
  QSet<QString> online;
  for (const PeerPtr& peer : peers())
    if (peer->online) online.insert(peer->id);
  for (const PeerPtr& peer : peerList) peer->online = online.contains(peer->id);
  peers.set(std::move(peerList));
  groupLoadError.set(QString());
  // Called after the list is published, so that a listener reading peers() gets the new one.
  _callbackPeerUpdate();
}

namespace {

// Every page of one list: "current" and "pageSize" 100 with the extra query, the token read anew
// for each page; each record of "data" handed on. Throws the failure's text.
QCoro::Task<void> groupPages(AppContext& app, QString path, QList<std::pair<QString, QString>> extra, int& lastStatusCode,
                             std::function<void(const Json&)> onRecord) {
  // co_await binds tighter than +, so the path is appended to the awaited server address. Only
  // scheme, host, port and path are taken from the result below; a query in the configured address
  // is not carried over.
  const QUrl parsed(co_await core(app).mainGetApiServer() + path);
  qint64 total = 0;
  for (int page = 1;; ++page) {
    QUrl url;
    url.setScheme(parsed.scheme());
    url.setHost(parsed.host());
    url.setPort(parsed.port());
    url.setPath(parsed.path());
    // Written out: a key with an empty value keeps its "=" ("accessible=").
    QString query = QStringLiteral("current=%1&pageSize=100").arg(page);
    // Values are percent-encoded, so "a&b" goes out as "a%26b" and can't split the query. Keys are
    // written as they are and must need no encoding.
    for (const auto& [key, value] : extra)
      query += QLatin1Char('&') + key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    url.setQuery(query);
    HttpHeaders headers;
    headers.set(QStringLiteral("Authorization"),
                QStringLiteral("Bearer ") + core(app).mainGetLocalOption(QStringLiteral("access_token")));
    const HttpResponse response = co_await HttpService(app).sendRequest(url.toString(QUrl::FullyEncoded), HttpMethod::get, headers);
    // Stored before anything below can throw, so pull() learns of a 401 even when the body doesn't
    // parse or carries an error.
    lastStatusCode = response.statusCode;
    const Json map = jsonDecodeRespMap(response.body, response.statusCode);
    // Checked before the status, so the server's own text wins over a bare "HTTP 403". The key's
    // presence is enough to fail, and a value that isn't a string is reported as its JSON text.
    if (const auto error = map.find("error"); error != map.end())
      throw GroupFailure(error->is_string() ? error->get<std::string>() : error->dump());
    if (response.statusCode != 200) throw GroupFailure(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
    if (const auto totalIt = map.find("total"); totalIt != map.end()) {
      // The first nonzero total is kept for the remaining pages. A page without "total" hands on
      // no records, even if it has "data".
      if (total == 0) total = apiListTotal(*totalIt);
      if (const auto data = map.find("data"); data != map.end() && data->is_array())
        for (const Json& item : *data) onRecord(item);
    }
    if (apiListEndsAt(page, total, map)) co_return;
  }
}

// Appends, or replaces in place the record of the same key.
template <class T, class Key>
void groupMerge(std::vector<T>& list, QHash<QString, size_t>& index, T record, Key key) {
  // The key is copied before the record is moved away. For records A, B and then another A, the
  // list becomes [new A, B]. The index stores positions, so list and index must start empty
  // together and the list must only grow at its end.
  const QString k = key(record);
  if (const auto at = index.constFind(k); at != index.cend()) {
    list[*at] = std::move(record);
  } else {
    index.insert(k, list.size());
    list.push_back(std::move(record));
  }
}

} // namespace

// A failure goes to the debug line only and leaves groupLoadError alone, unlike the users and
// peers, since _pull() carries on without the groups.
QCoro::Task<bool> GroupModel::_getDeviceGroups(std::vector<DeviceGroupPayload>& list) {
  try {
    QHash<QString, size_t> index;
    co_await groupPages(m_ffi.app(), QStringLiteral("/api/device-group/accessible"), {}, lastStatusCode, [&](const Json& item) {
      if (!item.is_object()) throw std::invalid_argument("a device group is not an object");
      groupMerge(list, index, DeviceGroupPayload{groupText(item, "name")}, [](const DeviceGroupPayload& g) { return g.name; });
    });
    co_return true;
  } catch (const std::exception& e) {
    qCDebug(lcGroupModel).noquote() << "get accessible device groups:" << accountErrorText(e);
  }
  co_return false;
}

QCoro::Task<bool> GroupModel::_getUsers(std::vector<UserPayload>& list) {
  AppContext& app = m_ffi.app();
  try {
    QHash<QString, size_t> index;
    try {
      // With these extras the first page asks for "current=1&pageSize=100&accessible=&status=1".
      co_await groupPages(app, QStringLiteral("/api/users"),
                          {{QStringLiteral("accessible"), QString()}, {QStringLiteral("status"), QStringLiteral("1")}},
                          lastStatusCode, [&](const Json& item) {
                            groupMerge(list, index, UserPayload::fromJson(item), [](const UserPayload& u) { return u.name; });
                          });
    } catch (const GroupFailure& e) {
      // An older server: its users' list needs an administrator or lacks the status column.
      const QString error = QString::fromUtf8(e.what());
      // What is thrown inside this handler goes to the outer catch, so both the replaced text and
      // the rethrown failure end up in groupLoadError.
      if (error == QLatin1String("Admin required!") || error.contains(QLatin1String("ambiguous column name: status")))
        throw std::runtime_error(translate(app, QStringLiteral("upgrade_tavrisol_server_pro_to_{1.1.10}_tip")).toStdString());
      throw;
    }
    co_return true;
  } catch (const std::exception& e) {
    qCDebug(lcGroupModel).noquote() << "get accessible users:" << accountErrorText(e);
    groupLoadError.set(translate(app, QStringLiteral("pull_group_failed_tip")) + QStringLiteral(": ") +
                       translate(app, accountErrorText(e)));
  }
  co_return false;
}

QCoro::Task<bool> GroupModel::_getPeers(PeerList& list) {
  AppContext& app = m_ffi.app();
  try {
    QHash<QString, size_t> index;
    co_await groupPages(app, QStringLiteral("/api/peers"),
                        {{QStringLiteral("accessible"), QString()}, {QStringLiteral("status"), QStringLiteral("1")}},
                        lastStatusCode, [&](const Json& item) {
                          // Devices are merged by id: a repeated one gets a new Peer in its old
                          // place. A malformed record throws out of the page loop, so the whole
                          // fetch fails and no partial list is published.
                          groupMerge(list, index, std::make_shared<Peer>(PeerPayload::fromJson(item).toPeer()),
                                     [](const PeerPtr& p) { return p->id; });
                        });
    co_return true;
  } catch (const std::exception& e) {
    qCDebug(lcGroupModel).noquote() << "get accessible peers:" << accountErrorText(e);
    groupLoadError.set(translate(app, QStringLiteral("pull_group_failed_tip")) + QStringLiteral(": ") +
                       translate(app, accountErrorText(e)));
  }
  co_return false;
}

void GroupModel::_tryHandlePullError() {
  // Matches the displayed error text without regard to case. Other errors keep the earlier lists
  // on view; this one empties them.
  if (!groupLoadError().toLower().contains(QLatin1String("disabled"))) return;
  users.update([](std::vector<UserPayload>& list) { list.clear(); });
  peers.set({});
  deviceGroups.set({});
}

void GroupModel::_saveCache() {
  try {
    AppContext& app = m_ffi.app();
    Json groups = Json::array();
    for (const DeviceGroupPayload& group : deviceGroups()) groups.push_back(group.toGroupCacheJson());
    Json userList = Json::array();
    for (const UserPayload& user : users()) userList.push_back(user.toGroupCacheJson());
    Json peerList = Json::array();
    for (const PeerPtr& peer : peers()) peerList.push_back(peer->toGroupCacheJson());
    // The token is stored next to the lists so that loadCache() can refuse a cache written under
    // another login.
    const Json document{{"access_token", core(app).mainGetLocalOption(QStringLiteral("access_token")).toStdString()},
                        {"device_groups", std::move(groups)},
                        {"users", std::move(userList)},
                        {"peers", std::move(peerList)}};
    startDetached(core(app).mainSaveGroup(json_text::dump(document)), lcGroupModel(), "storing the group cache");
  } catch (const std::exception& e) {
    qCDebug(lcGroupModel).noquote() << "group save:" + accountErrorText(e);
  }
}

QCoro::Task<void> GroupModel::loadCache() {
  try {
    if (cacheLoadOnceFlag) co_return;
    if (groupLoading() || groupPulled) co_return;
    // Set before the wait, so a second call can't start another load. It also stays set when the
    // token is empty or the cache is unusable, and reset() doesn't clear it.
    cacheLoadOnceFlag = true;
    AppContext& app = m_ffi.app();
    const QString token = core(app).mainGetLocalOption(QStringLiteral("access_token"));
    if (token.isEmpty()) co_return;
    const QString text = co_await core(app).mainLoadGroup();
    // A pull may have started during the wait; its fresh lists take precedence over the cached
    // ones.
    if (groupLoading() || text.isEmpty()) co_return;
    // The document holds the token: its parse error is logged without the text.
    const Json document = json_text::parse(text);
    if (!document.is_object()) co_return;
    const auto stored = document.find("access_token");
    if (stored == document.end() || !stored->is_string() || QString::fromStdString(stored->get<std::string>()) != token)
      co_return;
    // Everything is parsed into locals first: a bad record throws before anything is published,
    // and the model stays as it was.
    std::vector<DeviceGroupPayload> groups;
    std::vector<UserPayload> userList;
    PeerList peerList;
    if (const auto list = document.find("device_groups"); list != document.end() && list->is_array())
      for (const Json& item : *list) groups.push_back(DeviceGroupPayload{item.is_object() ? groupText(item, "name") : QString()});
    if (const auto list = document.find("users"); list != document.end() && list->is_array())
      for (const Json& item : *list) userList.push_back(UserPayload::fromJson(item));
    const auto peerItems = document.find("peers");
    if (peerItems != document.end() && peerItems->is_array())
      for (const Json& item : *peerItems) peerList.push_back(std::make_shared<Peer>(Peer::fromJson(item)));
    deviceGroups.set(std::move(groups));
    users.update([&](std::vector<UserPayload>& list) { list = std::move(userList); });
    peers.set(std::move(peerList));
    if (peerItems != document.end() && peerItems->is_array()) _callbackPeerUpdate();
    // The tab's list reloads from the model only on its event.
    if (app.hasPlatformFFI())
      startDetached(app.platformFFI().tryHandle(Json{{"name", "load_group_peers"}}), lcGroupModel(), "reloading the group peers");
  } catch (const std::exception& e) {
    qCDebug(lcGroupModel).noquote() << "load group cache:" << accountErrorText(e);
  }
}

// Allows an unforced pull again and empties the lists before waiting for the core to drop its
// stored copy.
QCoro::Task<void> GroupModel::reset() {
  groupPulled = false;
  groupLoadError.set(QString());
  deviceGroups.set({});
  users.update([](std::vector<UserPayload>& list) { list.clear(); });
  peers.set({});
  selectedAccessibleItemName.set(QString());
  co_await core(m_ffi.app()).mainClearGroup();
}

void GroupModel::addPeerUpdateListener(std::function<void()> callback) {
  // The key is fixed, so there is room for one listener: adding another replaces the first.
  m_peerUpdateListeners[QStringLiteral("AllPeersLoader")] = std::move(callback);
}

void GroupModel::removePeerUpdateListener() { m_peerUpdateListeners.erase(QStringLiteral("AllPeersLoader")); }

void GroupModel::_callbackPeerUpdate() {
  // Iterates over a copy, because a callback may add or remove the listener while it runs.
  const auto listeners = m_peerUpdateListeners;
  for (const auto& [key, callback] : listeners)
    if (callback) callback();
}

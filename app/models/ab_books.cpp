// The two kinds of book that talk to the server: one per-book book, and the single document of an
// older server.
#include "models/ab_model.h"

#include "common/account_records.h"
#include "common/formatters.h"
#include "common/options.h"
#include "context/app_context.h"
#include "foundation/json_text.h"
#include "models/api_list_pages.h"
#include "generated_bridge/tavrisol_impl.h"
#include "utils/http_service.h"

#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <coroutine>
#include <stdexcept>

// Reads address books from the server and carries edits back to it, in two ways. Ab pulls peers
// page by page and tags in one reply, and its edits go out as small requests through sendChange or
// directly, leaving the lists in memory alone except in syncFromRecent. LegacyAb works the other
// way round: an edit changes peers, tags or tagColors in memory first, then pushAb sends the whole
// document. Its serialize and deserialize must therefore agree on the document's shape. Pushes of
// one legacy book never overlap, because m_pushing, m_pushAgain and m_pushWaiters join concurrent
// callers into one loop.
Q_DECLARE_LOGGING_CATEGORY(lcAbModel)

using Json = nlohmann::ordered_json;

namespace {

HttpHeaders abBookHeaders(AppContext& app, bool emptyBody) {
  HttpHeaders headers(getHttpHeaders(app));
  headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  // The peer and tag reads are POST requests without a body, so they state a length of zero
  // explicitly.
  if (emptyBody) headers.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
  return headers;
}

// A request's URL with its query dropped: the parsed URL's scheme, host, port and path, and the
// query given.
QString abBookUrl(const QUrl& parsed, const QList<std::pair<QString, QString>>& query = {}) {
  QUrl url;
  url.setScheme(parsed.scheme());
  url.setHost(parsed.host());
  // QUrl::port() gives -1 when the address names no port, and setPort(-1) leaves the port unset,
  // so the default port survives the copy.
  url.setPort(parsed.port());
  url.setPath(parsed.path());
  if (!query.isEmpty()) {
    QUrlQuery q;
    for (const auto& [key, value] : query) q.addQueryItem(key, value);
    url.setQuery(q);
  }
  return url.toString(QUrl::FullyEncoded);
}

// The map must contain "error", since the iterator is dereferenced unchecked; callers test
// contains first. An error that is not a string is returned as its JSON text.
QString abServerError(const Json& map) {
  const auto it = map.find("error");
  return it->is_string() ? QString::fromStdString(it->get<std::string>()) : json_text::dump(*it);
}

Json abTextArray(const QStringList& list) {
  Json array = Json::array();
  for (const QString& item : list) array.push_back(item.toStdString());
  return array;
}

} // namespace

// Adds one page to the list, with index mapping each id to its position. With a list of a, b and a
// page of b, c, the new b takes position 1 and c is appended at position 2. The index must
// describe the list exactly on entry, or a replacement would land on the wrong peer. A page
// without a "data" array changes nothing.
void mergeAbPeerPage(const Json& page, PeerList& list, QHash<QString, size_t>& index) {
  const auto data = page.find("data");
  if (data == page.end() || !data->is_array()) return;
  list.reserve(list.size() + data->size());
  for (const Json& item : *data) {
    auto peer = std::make_shared<Peer>(Peer::fromJson(item));
    if (const auto at = index.constFind(peer->id); at != index.cend()) {
      list[*at] = std::move(peer);
    } else {
      // The position is recorded before the append, while list.size() is still the new peer's
      // index and the pointer has not been moved from.
      index.insert(peer->id, list.size());
      list.push_back(std::move(peer));
    }
  }
}

// ---- Ab

Ab::Ab(AbModel& model, AbProfile profile, bool personal_) : BaseAb(model), abProfile(std::move(profile)), personal(personal_) {}

QString Ab::name() const { return personal ? kMyAddressBook : abProfile.name; }

// The personal book is writable whatever its rule; another book needs rule 2 or 3.
bool Ab::canWrite() const { return personal || abProfile.rule == 2 || abProfile.rule == 3; }

// Reads peers and then tags, and succeeds only if both reads do. The tags are still read after the
// peers failed, and each list is set to whatever its read gathered, so pages that arrived before
// an error are kept.
QCoro::Task<bool> Ab::pullAbImpl(bool quiet) {
  // Holds the book alive across the awaits, since the lists are written after the replies arrive.
  const auto self = shared_from_this();
  PeerList list;
  const bool peersRead = co_await fetchPeers(list, quiet);
  peers.set(std::move(list));
  std::vector<AbTag> tagList;
  const bool tagsRead = co_await fetchTags(tagList, quiet);
  QStringList names;
  TagColors colors;
  for (const AbTag& tag : tagList) {
    names << tag.name;
    colors.set(tag.name, tag.color);
  }
  tags.set(names);
  tagColors.set(std::move(colors));
  co_return peersRead && tagsRead;
}

// Requests pages of 100 from page 1 until apiListEndsAt says to stop. Any exception ends the read
// with false, but the peers merged so far stay in the caller's list.
QCoro::Task<bool> Ab::fetchPeers(PeerList& list, bool quiet) {
  AppContext& a = app();
  std::optional<int> status;
  bool ok = false;
  try {
    const QUrl parsed(co_await core(a).mainGetApiServer() + QStringLiteral("/api/ab/peers"));
    // Later pages may repeat an id: it replaces the earlier peer in place.
    QHash<QString, size_t> byId;
    // Peers already in the list are indexed first, so that a page replaces them instead of adding
    // duplicates.
    for (size_t i = 0; i < list.size(); ++i) byId.insert(list[i]->id, i);
    qint64 total = 0;
    for (int page = 1;; ++page) {
      const QString url = abBookUrl(parsed, {{QStringLiteral("current"), QString::number(page)},
                                             {QStringLiteral("pageSize"), QStringLiteral("100")},
                                             {QStringLiteral("ab"), abProfile.guid}});
      const HttpResponse response = co_await HttpService(a).sendRequest(url, HttpMethod::post, abBookHeaders(a, true));
      status = response.statusCode;
      const Json map = jsonDecodeRespMap(response.body, response.statusCode);
      // The server's own message is checked before the status code, so a failed reply that
      // explains itself is reported in its words and not just as "HTTP 500".
      if (map.contains("error")) throw std::runtime_error(abServerError(map).toStdString());
      if (response.statusCode != 200) throw std::runtime_error(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
      if (const auto totalIt = map.find("total"); totalIt != map.end()) {
        // The first total that is not zero is kept for the whole read; later pages do not move the
        // end.
        if (total == 0) total = apiListTotal(*totalIt);
        mergeAbPeerPage(map, list, byId);
      }
      if (apiListEndsAt(page, total, map)) break;
    }
    ok = true;
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "fetchPeers err:" << accountErrorText(e);
    setPullErrorText(accountErrorText(e), quiet);
  }
  // status is empty if no reply came, so a network failure does not log the user out. Only a 401
  // does, and only while an error text is set.
  if (!pullError().isEmpty() && status == 401) model().logOutForUnauthorized();
  co_return ok;
}

// All tags come in one reply, with the book's guid in the path. The answer is a JSON list, not a
// map as for peers. A failure is handled as in fetchPeers.
QCoro::Task<bool> Ab::fetchTags(std::vector<AbTag>& list, bool quiet) {
  AppContext& a = app();
  std::optional<int> status;
  bool ok = false;
  try {
    const QUrl parsed(co_await core(a).mainGetApiServer() + QStringLiteral("/api/ab/tags/") + abProfile.guid);
    const HttpResponse response = co_await HttpService(a).sendRequest(abBookUrl(parsed), HttpMethod::post, abBookHeaders(a, true));
    status = response.statusCode;
    const Json array = jsonDecodeRespList(response.body, response.statusCode);
    if (response.statusCode != 200) throw std::runtime_error(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
    QHash<QString, size_t> byName;
    for (const Json& item : array) {
      AbTag tag = AbTag::fromJson(item);
      // A repeated name keeps its first position but takes the later entry: red, blue, red gives
      // two tags, with red first and its second colour.
      if (const auto at = byName.constFind(tag.name); at != byName.cend()) {
        list[*at] = std::move(tag);
      } else {
        byName.insert(tag.name, list.size());
        list.push_back(std::move(tag));
      }
    }
    ok = true;
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "fetchTags err:" << accountErrorText(e);
    setPullErrorText(accountErrorText(e), quiet);
  }
  if (!pullError().isEmpty() && status == 401) model().logOutForUnauthorized();
  co_return ok;
}

// Sends one edit and reports whether the server accepted it. The path is appended to the server
// address as it is, so it must begin with a slash. An error in the reply is shown to the user; an
// exception, such as a failed request, is only logged. Both give false.
QCoro::Task<bool> Ab::sendChange(QString operation, int method, QString path, QString body) {
  AppContext& a = app();
  try {
    const QString api = co_await core(a).mainGetApiServer();
    const HttpResponse response =
        co_await HttpService(a).sendRequest(api + path, HttpMethod(method), abBookHeaders(a, false), body);
    const QString error = jsonDecodeActionResp(response);
    if (!error.isEmpty()) {
      model().showErrorToast(error);
      co_return false;
    }
    co_return true;
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << operation + QStringLiteral(" err:") << accountErrorText(e);
  }
  co_return false;
}

// Sends one request for each new peer and returns the first error text, or nullopt on success.
// Peers sent before an error stay on the server, as nothing is rolled back.
QCoro::Task<std::optional<QString>> Ab::addPeers(std::vector<Json> maps) {
  const auto self = shared_from_this();
  AppContext& a = app();
  try {
    const QString url = co_await core(a).mainGetApiServer() + QStringLiteral("/api/ab/peer/add/") + abProfile.guid;
    const qsizetype countBefore = qsizetype(peers().size());
    for (Json& map : maps) {
      const auto idIt = map.find("id");
      const QString id = idIt != map.end() && idIt->is_string() ? QString::fromStdString(idIt->get<std::string>()) : QString();
      // Known ids are skipped before the limit is tested, so adding only peers that are already
      // present succeeds even in a full book. With a limit of 100 and 100 peers, the first unknown
      // id returns the message. A limit of 0 or less turns the test off.
      if (findPeer(id)) continue;
      if (model().maxPeerOneAb > 0 && countBefore >= model().maxPeerOneAb)
        co_return translate(a, QStringLiteral("exceed_max_devices"));
      // A personal book stores hashes and a shared one stores passwords, so the field that does
      // not belong is removed before sending.
      map.erase(personal ? "password" : "hash");
      const HttpResponse response =
          co_await HttpService(a).sendRequest(url, HttpMethod::post, abBookHeaders(a, false), json_text::dump(map));
      const QString error = jsonDecodeActionResp(response);
      if (!error.isEmpty()) co_return error;
    }
  } catch (const std::exception& e) {
    co_return accountErrorText(e);
  }
  co_return std::nullopt;
}

// Gives every listed peer the same full set of tags, replacing its old ones, with one request per
// id. The first refusal stops the loop, and the ids before it keep their new tags on the server.
QCoro::Task<bool> Ab::changeTagForPeers(QStringList ids, QStringList tagList) {
  const auto self = shared_from_this();
  for (const QString& id : ids) {
    const Json body{{"id", id.toStdString()}, {"tags", abTextArray(tagList)}};
    if (!co_await sendChange(QStringLiteral("changeTagForPeers"), int(HttpMethod::put),
                             QStringLiteral("/api/ab/peer/update/") + abProfile.guid, json_text::dump(body)))
      co_return false;
  }
  co_return true;
}

QCoro::Task<bool> Ab::changeAlias(QString id, QString alias) {
  const Json body{{"id", id.toStdString()}, {"alias", alias.toStdString()}};
  co_return co_await sendChange(QStringLiteral("changeAlias"), int(HttpMethod::put),
                                QStringLiteral("/api/ab/peer/update/") + abProfile.guid, json_text::dump(body));
}

QCoro::Task<bool> Ab::changeNote(QString id, QString note) {
  const Json body{{"id", id.toStdString()}, {"note", note.toStdString()}};
  co_return co_await sendChange(QStringLiteral("changeNote"), int(HttpMethod::put),
                                QStringLiteral("/api/ab/peer/update/") + abProfile.guid, json_text::dump(body));
}

// Only for books that are not personal; the counterpart for personal books is
// changePersonalHashPassword.
QCoro::Task<bool> Ab::changeSharedPassword(QString id, QString password) {
  if (personal) co_return false;
  const Json body{{"id", id.toStdString()}, {"password", password.toStdString()}};
  co_return co_await sendChange(QStringLiteral("changeSharedPassword"), int(HttpMethod::put),
                                QStringLiteral("/api/ab/peer/update/") + abProfile.guid, json_text::dump(body));
}

QCoro::Task<bool> Ab::changePersonalHashPassword(QString id, QString hash) {
  if (!personal) co_return false;
  // A peer that is not in this book has nothing to update, which counts as success, unlike the
  // call on a shared book above.
  if (!findPeer(id)) co_return true;
  const Json body{{"id", id.toStdString()}, {"hash", hash.toStdString()}};
  co_return co_await sendChange(QStringLiteral("changeSharedPassword"), int(HttpMethod::put),
                                QStringLiteral("/api/ab/peer/update/") + abProfile.guid, json_text::dump(body));
}

QCoro::Task<bool> Ab::deletePeers(QStringList ids) {
  co_return co_await sendChange(QStringLiteral("deletePeers"), int(HttpMethod::delete_),
                                QStringLiteral("/api/ab/peer/") + abProfile.guid, json_text::dump(abTextArray(ids)));
}

QCoro::Task<bool> Ab::addTags(QStringList tagList, std::map<QString, qint64> colors) {
  const auto self = shared_from_this();
  for (const QString& tag : tagList) {
    const auto given = colors.find(tag);
    // A tag without a given colour gets one computed from its name and the colours in use.
    const qint64 color = given != colors.end() ? given->second : qint64(str2color2(tag, tagColors().values()).rgba());
    const Json body{{"name", tag.toStdString()}, {"color", color}};
    if (!co_await sendChange(QStringLiteral("addTags"), int(HttpMethod::post), QStringLiteral("/api/ab/tag/add/") + abProfile.guid,
                             json_text::dump(body)))
      co_return false;
  }
  co_return true;
}

QCoro::Task<bool> Ab::renameTag(QString oldName, QString newName) {
  // The check uses the tags last pulled, so a clash known here is refused without a request.
  // Renaming a listed tag to its own name is refused too.
  if (tags().contains(newName)) {
    model().showErrorToast(QStringLiteral("Tag %1 already exists").arg(newName));
    co_return false;
  }
  const Json body{{"old", oldName.toStdString()}, {"new", newName.toStdString()}};
  co_return co_await sendChange(QStringLiteral("renameTag"), int(HttpMethod::put),
                                QStringLiteral("/api/ab/tag/rename/") + abProfile.guid, json_text::dump(body));
}

QCoro::Task<bool> Ab::setTagColor(QString tag, QColor color) {
  // rgba() is an unsigned 32-bit value with alpha in the top byte. Opaque red is 0xFFFF0000, or
  // 4294901760, which does not fit a signed 32-bit integer, hence qint64.
  const Json body{{"name", tag.toStdString()}, {"color", qint64(color.rgba())}};
  co_return co_await sendChange(QStringLiteral("setTagColor"), int(HttpMethod::put),
                                QStringLiteral("/api/ab/tag/update/") + abProfile.guid, json_text::dump(body));
}

QCoro::Task<bool> Ab::deleteTag(QString tag) {
  co_return co_await sendChange(QStringLiteral("deleteTag"), int(HttpMethod::delete_),
                                QStringLiteral("/api/ab/tag/") + abProfile.guid, json_text::dump(abTextArray({tag})));
}

// Brings details from the recent peers into peers this book already has; it adds none. An
// exception ends the whole run, while a refusal by the server only skips that one peer.
QCoro::Task<void> Ab::syncFromRecent(PeerList recent) {
  const auto self = shared_from_this();
  try {
    const QString url = co_await core(app()).mainGetApiServer() + QStringLiteral("/api/ab/peer/update/") + abProfile.guid;
    QHash<QString, PeerPtr> recentById;
    // insert overwrites, so walking backwards leaves the earliest entry of an id in the hash.
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) recentById.insert((*it)->id, *it); // the first wins
    bool synced = false;
    bool hashChanged = false;
    // A copy of the list is walked because a pull may replace peers during the awaits; the copied
    // pointers also keep each peer alive.
    const PeerList mine = peers();
    for (const PeerPtr& peer : mine) {
      const auto r = recentById.constFind(peer->id);
      if (r == recentById.cend()) continue;
      if (co_await trySyncOnePeer(*peer, **r, url, hashChanged)) synced = true;
    }
    // The peers were edited in place through their pointers, so the list itself has not changed;
    // the empty update touches it on their behalf, and only when this book is the current one.
    if (synced && model().currentName_() == abProfile.name) peers.update([](PeerList&) {});
    if (hashChanged) model()._saveCache();
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "syncFromRecent err:" << accountErrorText(e);
  }
}

// Copies differing details into the peer, collects the same fields in changes and sends just
// those. For example, if only the hostname differs, the body holds hostname and id. An empty
// recent value never erases a known one.
QCoro::Task<bool> Ab::trySyncOnePeer(Peer& peer, const Peer& recent, QString url, bool& hashChanged) {
  Json changes = Json::object();
  if (peer.same_server != true) {
    const auto take = [&](QString Peer::*field, const char* key) {
      const QString& value = recent.*field;
      if (!value.isEmpty() && value != peer.*field) {
        peer.*field = value;
        changes[key] = value.toStdString();
      }
    };
    take(&Peer::username, "username");
    take(&Peer::hostname, "hostname");
    take(&Peer::platform, "platform");
  }
  if (personal && !recent.hash.isEmpty() && recent.hash != peer.hash) {
    peer.hash = recent.hash;
    changes["hash"] = recent.hash.toStdString();
    // Set when the hash changes in memory, before the server answers, so the caller saves the
    // cache even if the request is refused.
    hashChanged = true;
  }
  // Must come before the id is added, or changes would never be empty and each matching peer would
  // cost a request.
  if (changes.empty()) co_return false;
  changes["id"] = peer.id.toStdString();
  AppContext& a = app();
  const HttpResponse response =
      co_await HttpService(a).sendRequest(url, HttpMethod::put, abBookHeaders(a, false), json_text::dump(changes));
  const QString error = jsonDecodeActionResp(response);
  if (error.isEmpty()) co_return true;
  qCDebug(lcAbModel).noquote() << "syncOnePeer errMsg:" << error;
  co_return false;
}

// ---- LegacyAb

LegacyAb::LegacyAb(AbModel& model) : BaseAb(model) {}

// Replaces the lists with the server's document. The result is true only if the reply carried a
// "data" field; a "null" body clears the lists, an empty body leaves them alone, and both return
// false without setting an error.
QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet) {
  const auto self = shared_from_this();
  AppContext& a = app();
  std::optional<int> status;
  bool answer = false;
  try {
    const QString api = co_await core(a).mainGetApiServer();
    HttpHeaders headers = abBookHeaders(a, false);
    headers.set(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
    const HttpResponse response = co_await HttpService(a).sendRequest(api + QStringLiteral("/api/ab"), HttpMethod::get, headers);
    status = response.statusCode;
    if (response.body.toLower() == QLatin1String("null")) {
      tags.set({});
      tagColors.set({});
      peers.set({});
    } else if (!response.body.isEmpty()) {
      const Json map = jsonDecodeRespMap(response.body, response.statusCode);
      if (map.contains("error")) throw std::runtime_error(abServerError(map).toStdString());
      if (const auto data = map.find("data"); data != map.end()) {
        // "data" is a string that itself contains JSON, so it needs a second parse. If it is not a
        // string, get throws and the pull fails through the catch below.
        const Json document = json_text::parse(QString::fromStdString(data->get<std::string>()));
        if (!document.is_null()) deserialize(document);
        answer = true;
      }
    }
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "pull legacy ab err:" << accountErrorText(e);
    setPullErrorText(accountErrorText(e), quiet);
    answer = false;
  }
  if (!pullError().isEmpty() && status == 401) model().logOutForUnauthorized();
  co_return answer;
}

void LegacyAb::deserialize(const Json& document) {
  // The online state is taken from the current peers, not from the document, so the ids must be
  // collected before the lists are cleared.
  QSet<QString> online;
  for (const PeerPtr& peer : peers())
    if (peer->online) online.insert(peer->id);
  tags.set({});
  tagColors.set({});
  peers.set({});
  if (const auto list = document.find("tags"); list != document.end() && list->is_array()) {
    QStringList names;
    for (const Json& tag : *list) names << QString::fromStdString(tag.get<std::string>());
    tags.set(names);
  }
  if (const auto list = document.find("peers"); list != document.end() && list->is_array()) {
    PeerList read;
    for (const Json& item : *list) {
      auto peer = std::make_shared<Peer>(Peer::fromJson(item));
      peer->online = online.contains(peer->id);
      read.push_back(std::move(peer));
    }
    peers.set(std::move(read));
  }
  if (const auto colors = document.find("tag_colors"); colors != document.end() && colors->is_string())
    tagColors.set(TagColors::fromJson(json_text::parse(QString::fromStdString(colors->get<std::string>()))));
  fillMissingTagColors();
}

// The mirror of deserialize: "tag_colors" is written as JSON text inside a string, because that is
// the form read back there.
Json LegacyAb::serialize() {
  Json peerMaps = Json::array();
  for (const PeerPtr& peer : peers()) peerMaps.push_back(peer->toCustomJson(true));
  fillMissingTagColors();
  return Json{{"tags", abTextArray(tags())},
              {"peers", std::move(peerMaps)},
              {"tag_colors", json_text::dump(tagColors().toJson()).toStdString()}};
}

namespace {

// Resumes when the push the caller asked for (or a later one) has been answered.
struct LegacyPushWait {
  std::vector<std::function<void(bool)>>& waiters;
  bool result = false;
  std::coroutine_handle<> handle;
  bool await_ready() const noexcept { return false; }
  // The stored callback points into this awaiter, which lives in the suspended coroutine's frame
  // until it resumes. The callback must therefore run just once. It resumes the caller at once,
  // inside the loop that invokes it.
  void await_suspend(std::coroutine_handle<> h) {
    handle = h;
    waiters.push_back([this](bool answer) {
      result = answer;
      handle.resume();
    });
  }
  bool await_resume() const noexcept { return result; }
};

} // namespace

// Sends the document, or joins a push already under way. If B calls while A's first push runs, A's
// loop pushes again, and both get the second answer. Each caller shows its own toasts. Without a
// login it returns false and shows nothing.
QCoro::Task<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc) {
  qCDebug(lcAbModel).noquote() << QStringLiteral("pushAb: toastIfFail:%1, toastIfSucc:%2")
                                      .arg(toastIfFail ? "true" : "false", toastIfSucc ? "true" : "false");
  if (!model().isLoggedIn()) co_return false;
  const auto self = shared_from_this();
  bool answer = false;
  if (m_pushing) {
    // Two documents in flight may land out of order and the older one win: this edit rides on
    // one more push after the running one, made from the lists as they are then.
    m_pushAgain = true;
    answer = co_await LegacyPushWait{m_pushWaiters, false, {}};
  } else {
    m_pushing = true;
    do {
      m_pushAgain = false;
      // Takes the waiters before the push starts. Those who arrive during it collect in the
      // emptied member and belong to the next round, and a resumed caller may add itself there
      // without disturbing the loop over waiting.
      auto waiting = std::exchange(m_pushWaiters, {});
      answer = co_await sendPush();
      // Callers that came during this push wait for the next one; those before it get this answer.
      for (auto& resume : waiting) resume(answer);
    } while (m_pushAgain);
    // Cleared before anyone is resumed, so that a caller who pushes again starts a new loop
    // instead of waiting for one that has ended.
    m_pushing = false;
    for (auto& resume : std::exchange(m_pushWaiters, {})) resume(answer);
  }
  if (!answer && toastIfFail) model().showErrorToast(pushError());
  if (answer && toastIfSucc) model().showInfoToast(translate(app(), QStringLiteral("Successful")));
  co_return answer;
}

// Makes one attempt and turns exceptions into pushError and false, so pushAb's loop always gets to
// clear m_pushing after such a failure.
QCoro::Task<bool> LegacyAb::sendPush() {
  AppContext& a = app();
  pushError.set(QString());
  peers.update([](PeerList&) {});
  try {
    const QString api = co_await core(a).mainGetApiServer();
    // The document is built after the address has been awaited, so edits made during that wait are
    // included.
    const Json body{{"data", json_text::dump(serialize()).toStdString()}};
    const HttpResponse response =
        co_await HttpService(a).sendRequest(api + QStringLiteral("/api/ab"), HttpMethod::post, abBookHeaders(a, false),
                                            json_text::dump(body));
    // An empty or "null" body with status 200 means success and must be caught here, before the
    // reply is parsed as a map.
    if (response.statusCode == 200 && (response.body.isEmpty() || response.body.toLower() == QLatin1String("null")))
      co_return true;
    const Json map = jsonDecodeRespMap(response.body, response.statusCode);
    if (map.contains("error")) throw std::runtime_error(abServerError(map).toStdString());
    if (response.statusCode != 200) throw std::runtime_error(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
    co_return true;
  } catch (const std::exception& e) {
    pushError.set(translate(a, QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") +
                  translate(a, accountErrorText(e)));
  }
  co_return false;
}

namespace {

// Non-empty details of `from` win; the alias the other way round.
void legacyMerge(const Peer& from, Peer& to) {
  for (QString Peer::*field : {&Peer::hash, &Peer::username, &Peer::hostname, &Peer::platform})
    if (!(from.*field).isEmpty()) to.*field = from.*field;
  if (to.alias.isEmpty()) to.alias = from.alias;
}

// Compares the five fields that legacyMerge can write. A field added there must be added here as
// well, or syncFromRecent would not notice its change and would skip the push.
bool legacySyncEqual(const Peer& a, const Peer& b) {
  return a.hash == b.hash && a.username == b.username && a.platform == b.platform && a.hostname == b.hostname &&
         a.alias == b.alias;
}

} // namespace

// Fills only empty fields from the first group peer with the same id, so details already known to
// the book win.
void LegacyAb::mergePeerFromGroup(Peer& peer) const {
  for (const PeerPtr& other : model().groupPeers()) {
    if (other->id != peer.id) continue;
    for (QString Peer::*field : {&Peer::username, &Peer::hostname, &Peer::platform})
      if ((peer.*field).isEmpty()) peer.*field = (*other).*field;
    return;
  }
}

// Merges each map into the peer with its id or appends a new one. An id repeated within the maps
// is merged too, as the first copy is already in the list. The edits stay in memory if the push
// fails.
QCoro::Task<std::optional<QString>> LegacyAb::addPeers(std::vector<Json> maps) {
  const auto self = shared_from_this();
  try {
    for (Json& map : maps) {
      map.erase("password");
      const Peer read = Peer::fromJson(map);
      if (const PeerPtr existing = findPeer(read.id)) {
        legacyMerge(read, *existing);
        mergePeerFromGroup(*existing);
      } else {
        peers.update([&](PeerList& list) { list.push_back(std::make_shared<Peer>(read)); });
      }
    }
  } catch (const std::exception& e) {
    co_return accountErrorText(e);
  }
  if (!co_await pushAb()) co_return QStringLiteral("Failed to push to server");
  co_return std::nullopt;
}

QCoro::Task<bool> LegacyAb::changeTagForPeers(QStringList ids, QStringList tagList) {
  for (const PeerPtr& peer : peers())
    if (ids.contains(peer->id)) peer->tags = tagList;
  co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changeAlias(QString id, QString alias) {
  const PeerPtr peer = findPeer(id);
  if (!peer) co_return false;
  peer->alias = alias;
  co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::changePersonalHashPassword(QString id, QString hash) {
  const PeerPtr peer = findPeer(id);
  // An unknown peer or an unchanged hash needs no push and counts as success.
  if (!peer || peer->hash == hash) co_return true;
  peer->hash = hash;
  co_return co_await pushAb(false, false);
}

QCoro::Task<bool> LegacyAb::deletePeers(QStringList ids) {
  peers.update([&](PeerList& list) { std::erase_if(list, [&](const PeerPtr& peer) { return ids.contains(peer->id); }); });
  co_return co_await pushAb();
}

// The colours passed in are not used; a tag that has a colour keeps it. Each missing colour is
// computed from the current set, so a second new tag already takes the first one's colour into
// account.
QCoro::Task<bool> LegacyAb::addTags(QStringList tagList, std::map<QString, qint64>) {
  for (const QString& tag : tagList) {
    if (!tagContainBy(tag)) tags.update([&](QStringList& list) { list << tag; });
    if (!tagColors().contains(tag))
      tagColors.update([&](TagColors& colors) { colors.set(tag, qint64(str2color2(tag, colors.values()).rgba())); });
  }
  co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::renameTag(QString oldName, QString newName) {
  if (tags().contains(newName)) {
    model().showErrorToast(QStringLiteral("Tag %1 already exists").arg(newName));
    co_return false;
  }
  tags.update([&](QStringList& list) {
    for (QString& tag : list)
      if (tag == oldName) tag = newName;
  });
  for (const PeerPtr& peer : peers())
    for (QString& tag : peer->tags)
      if (tag == oldName) tag = newName;
  // The colour moves with the name: it is read first, then the old entry is removed and the new
  // one set. A tag without a colour skips this.
  if (const auto color = tagColors().value(oldName)) {
    tagColors.update([&](TagColors& colors) {
      colors.remove(oldName);
      colors.set(newName, *color);
    });
  }
  co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::setTagColor(QString tag, QColor color) {
  // An unlisted tag gets no colour entry, though the document is still pushed.
  if (tags().contains(tag)) tagColors.update([&](TagColors& colors) { colors.set(tag, qint64(color.rgba())); });
  co_return co_await pushAb();
}

QCoro::Task<bool> LegacyAb::deleteTag(QString tag) {
  // The tag also leaves the current selection, so that no filter refers to a tag that is gone.
  model().current().selectedTags.update([&](QStringList& selected) { selected.removeAll(tag); });
  tags.update([&](QStringList& list) { list.removeAll(tag); });
  tagColors.update([&](TagColors& colors) { colors.remove(tag); });
  for (const PeerPtr& peer : peers()) peer->tags.removeOne(tag);
  co_return co_await pushAb();
}

// Unlike Ab, this book also takes in recent peers it does not have. It pushes once at the end,
// without toasts, and only if something changed.
QCoro::Task<void> LegacyAb::syncFromRecent(PeerList recent) {
  const auto self = shared_from_this();
  bool changed = false;
  for (const PeerPtr& r : recent) {
    if (const PeerPtr existing = findPeer(r->id)) {
      // The merge edits the peer in place, so a copy by value is needed to compare with
      // afterwards.
      const Peer before = *existing;
      legacyMerge(*r, *existing);
      if (!legacySyncEqual(*existing, before)) changed = true;
    } else {
      // The pointer itself is added, so the book and the recent list share this peer, and a later
      // edit through one shows in the other.
      peers.update([&](PeerList& list) { list.push_back(r); });
      changed = true;
    }
  }
  if (changed) {
    co_await pushAb(false, false);
    model()._refreshTab();
  }
}

/*
 * Pulls the account's address books from the API server, holds them by name and hands edits to the
 * chosen one. A list pull first asks for the personal guid: without one a single legacy book is
 * used, otherwise the personal and shared profiles form the list. Edits of the current book go
 * through changeCurrent, which pulls again, tells watchers and stores the cache. loadCache
 * restores that cache for the same access token until the server answers. In the main desktop
 * window a timer also feeds recent sessions into the current book, sharing syncAllFromRecent with
 * the edit paths.
 */
#include "models/ab_model.h"

#include "generated_bridge/window_ended_signal.h"

#include "common/account_records.h"
#include "common/formatters.h"
#include "common/options.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "foundation/json_text.h"
#include "models/api_list_pages.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/group_model.h"
#include "models/peer_tab_model.h"
#include "models/session_clock.h"
#include "models/session_ui.h"
#include "models/user_model.h"
#include "utils/http_service.h"

#include <QHash>
#include <QLoggingCategory>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcAbModel, "brisen.account.ab")

using Json = nlohmann::ordered_json;

namespace {

// A failure's text for the user and the log; a parse error never quotes its input.
QString abErrorText(const std::exception& e) { return accountErrorText(e); }

// The noreturn mark lets abDecodeExpecting end in this call without a return value.
[[noreturn]] void abFail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// A missing key and a JSON null both give an empty string, so callers cannot tell the two apart.
QString abJsonText(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  return QString::fromStdString(it->get<std::string>()); // a value of another kind throws
}

// The body when it is short enough to show, else the decoder's own words.
QString abUndecodable(const QString& body, const QString& decoderText) {
  return !body.isEmpty() && body.size() < 128 ? body : decoderText;
}

// Returns as soon as the body has the wanted shape, whatever the status, so a caller must still
// check the status itself, as abPostList does. Otherwise it throws: a 502 with the body "busy"
// gives "HTTP 502, busy", while the same body with a 200 gives just "busy".
Json abDecodeExpecting(const QString& body, int statusCode, bool wantList) {
  QString message;
  try {
    Json json = json_text::parse(body);
    if (wantList ? json.is_array() : json.is_object()) return json;
    message = abUndecodable(body, wantList ? QStringLiteral("not a JSON list") : QStringLiteral("not a JSON map"));
  } catch (const Json::parse_error& e) {
    message = abUndecodable(body, abErrorText(e));
  }
  if (statusCode == 200) abFail(message);
  abFail(QStringLiteral("HTTP %1, %2").arg(statusCode).arg(message));
}

} // namespace

Json jsonDecodeRespMap(const QString& body, int statusCode) { return abDecodeExpecting(body, statusCode, false); }
Json jsonDecodeRespList(const QString& body, int statusCode) { return abDecodeExpecting(body, statusCode, true); }

// An empty result means success, and that takes both a 200 and an empty body, or an equally empty
// answer is never produced. A 500 with {"error":"quota"} gives "quota", a 500 with "oops" gives
// "HTTP 500, oops", and a 200 with a body that names no error gives that body back as the text.
QString jsonDecodeActionResp(const HttpResponse& response) {
  if (response.statusCode == 200 && response.body.isEmpty()) return {};
  QString error;
  const Json json = json_text::parseOrDiscarded(response.body);
  if (json.is_object()) {
    const auto it = json.find("error");
    // An error that is not a string is shown as its JSON, so {"error":{"code":5}} gives
    // {"code":5}. A null error is passed over and the status and body are used instead.
    if (it != json.end() && !it->is_null())
      error = it->is_string() ? QString::fromStdString(it->get<std::string>()) : json_text::dump(*it);
  }
  if (!error.isEmpty()) return error;
  QString text;
  if (response.statusCode != 200) text = QStringLiteral("HTTP %1").arg(response.statusCode);
  if (!response.body.isEmpty()) {
    if (!text.isEmpty()) text += QStringLiteral(", ");
    text += response.body;
  }
  return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// A code outside 1 to 3 is shown as its bare number rather than refused, so a rule this build does
// not know still has a text.
QString shareRuleDesc(AppContext& app, int code) {
  switch (code) {
  case 1: return translate(app, QStringLiteral("Read-only"));
  case 2: return translate(app, QStringLiteral("Read/Write"));
  case 3: return translate(app, QStringLiteral("Full Control"));
  default: return QString::number(code);
  }
}

// Absent text fields become empty strings, but a field of the wrong kind throws, which ends the
// page loop in _getSharedAbProfiles. An absent or null rule keeps the default of AbProfile.
AbProfile AbProfile::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a profile is not an object");
  AbProfile profile;
  profile.guid = abJsonText(map, "guid");
  profile.name = abJsonText(map, "name");
  profile.owner = abJsonText(map, "owner");
  abJsonText(map, "note"); // read for its kind only
  // The JSON is copied once into a const shared document, so copies of the profile share it and
  // none can change it for another.
  if (const auto it = map.find("info"); it != map.end() && !it->is_null()) profile.info = std::make_shared<const Json>(*it);
  if (const auto it = map.find("rule"); it != map.end() && !it->is_null()) {
    const auto rule = json_text::intOf(*it);
    if (!rule) throw std::invalid_argument("a profile's \"rule\" is not a number");
    profile.rule = *rule;
  }
  return profile;
}

AbTag AbTag::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a tag is not an object");
  AbTag tag;
  tag.name = abJsonText(map, "name");
  // Unlike the name, the colour is required. It is read as 64 bits because an opaque ARGB value
  // such as 0xFF2196F3 is 4280391411, above the signed 32-bit maximum of 2147483647.
  const auto color = map.find("color");
  if (color == map.end() || !color->is_number_integer()) throw std::invalid_argument("a tag without an integer \"color\"");
  tag.color = color->get<qint64>();
  return tag;
}

// An empty optional means no stored colour, which differs from a stored 0; getCurrentAbTagColor
// derives a colour only in the first case.
std::optional<qint64> TagColors::value(const QString& tag) const {
  for (const auto& [name, color] : m_entries)
    if (name == tag) return color;
  return std::nullopt;
}

// A known tag keeps its place and just its colour changes. So a name occurs once, and the order of
// first insertion carries over to values() and to the ordered JSON of toJson.
void TagColors::set(const QString& tag, qint64 color) {
  for (auto& [name, value] : m_entries)
    if (name == tag) {
      value = color;
      return;
    }
  m_entries.emplace_back(tag, color);
}

void TagColors::remove(const QString& tag) {
  std::erase_if(m_entries, [&](const auto& entry) { return entry.first == tag; });
}

// The cast keeps the low 32 bits, which hold the alpha, red, green and blue bytes of the stored
// 64-bit number.
std::vector<QRgb> TagColors::values() const {
  std::vector<QRgb> out;
  out.reserve(m_entries.size());
  for (const auto& entry : m_entries) out.push_back(QRgb(entry.second));
  return out;
}

Json TagColors::toJson() const {
  Json map = Json::object();
  for (const auto& [name, color] : m_entries) map[name.toStdString()] = color;
  return map;
}

// One colour of the wrong kind throws away the whole map: the caller gets either every entry or an
// exception, never a part.
TagColors TagColors::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("tag colours are not an object");
  TagColors colors;
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!it->is_number_integer()) throw std::invalid_argument("a tag colour is not an integer");
    colors.set(QString::fromStdString(it.key()), it->get<qint64>());
  }
  return colors;
}

QString toString(std::optional<ForcePullAb> force) {
  if (!force) return QStringLiteral("null");
  return *force == ForcePullAb::listAndCurrent ? QStringLiteral("ForcePullAb.listAndCurrent")
                                               : QStringLiteral("ForcePullAb.current");
}

// ---- BaseAb

BaseAb::BaseAb(AbModel& model) : m_model(&model), m_modelAlive(model.aliveToken()) {}
BaseAb::~BaseAb() = default;

AppContext& BaseAb::app() const { return model().app(); }

// A coroutine can keep a book alive after its model has gone, so the raw pointer is handed out
// only once the alive token has been checked. Code in a book should come through here after every
// co_await instead of keeping the reference.
AbModel& BaseAb::model() const {
  if (m_modelAlive.expired()) throw WindowEndedSignal();
  return *m_model;
}

// A second call during a pull returns at once without waiting for the first. Failures derived from
// std::exception end here, so a caller learns the outcome from initialized, not from an exception.
// A quiet pull neither raises the loading flag nor clears the previous error.
QCoro::Task<void> BaseAb::pullAb(bool quiet) {
  if (pulling) co_return;
  const auto self = shared_from_this(); // the model may drop the book while it pulls
  pulling = true;
  if (!quiet) {
    loading.set(true);
    pullError.set(QString());
  }
  // Cleared for the length of the pull, so tick and the recent-session sync leave the book alone
  // while its content is being replaced. After an exception it stays false, and an unforced
  // _pullAb will not take the book as loaded.
  initialized = false;
  qCDebug(lcAbModel).noquote() << QStringLiteral("pull ab \"%1\"").arg(name());
  try {
    initialized = co_await pullAbImpl(quiet);
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "Error occurred while pulling address book:" << abErrorText(e);
  }
  loading.set(false);
  pulling = false;
}

// Decided by name alone: the two reserved names are the personal books, whatever the profile says.
bool BaseAb::isPersonal() const {
  const QString n = name();
  return n == kMyAddressBook || n == kLegacyAddressBook;
}

bool BaseAb::tagContainBy(const QString& tag) const { return tags().contains(tag); }

// Scans in order and gives the first match. The pointer is shared with the book, so a change
// through it changes the book's own peer without telling the watchers of peers.
PeerPtr BaseAb::findPeer(const QString& id) const {
  for (const PeerPtr& peer : peers())
    if (peer->id == id) return peer;
  return nullptr;
}

// Keeps the peer's tags that this book has. With book tags "work" and "home", a peer tagged "work"
// and "old" is left with "work"; one with just "old" gets an empty array, and one without the
// field stays without it.
void BaseAb::removeNonExistentTags(Json& peer) const {
  if (!peer.is_object()) return;
  const auto it = peer.find("tags");
  if (it == peer.end()) return;
  // The value is moved out before the erase, which invalidates the iterator. Erasing first also
  // means that tags which are not an array, or hold something other than strings, leave the peer
  // with no tags field rather than a bad one.
  Json removed = std::move(*it);
  peer.erase("tags");
  if (!removed.is_array()) return;
  try {
    Json kept = Json::array();
    for (const Json& tag : removed)
      if (tagContainBy(QString::fromStdString(tag.get<std::string>()))) kept.push_back(tag);
    peer["tags"] = std::move(kept);
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "removeNonExistentTags:" << abErrorText(e);
  }
}

// The error itself is passed to translate as well, so a known message key appears in the user's
// language.
void BaseAb::setPullErrorText(const QString& error, bool quiet) {
  if (quiet) return;
  pullError.set(translate(app(), QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") + translate(app(), error));
}

// Gathers the missing names first, each one once, so that nothing is updated and no watcher is
// told when every tag has a colour.
void BaseAb::fillMissingTagColors() {
  QStringList missing;
  for (const QString& tag : tags())
    if (!tagColors().contains(tag) && !missing.contains(tag)) missing << tag;
  if (missing.isEmpty()) return;
  tagColors.update([&](TagColors& colors) {
    // colors.values() is read anew for each tag, so str2color2 also sees the colours given earlier
    // in this loop when it picks the next one.
    for (const QString& tag : missing) colors.set(tag, qint64(str2color2(tag, colors.values()).rgba()));
  });
}

// The dummy book takes no peers; a text in the optional is how addPeers reports a refusal.
QCoro::Task<std::optional<QString>> DummyAb::addPeers(std::vector<Json>) { co_return QStringLiteral("dummpy"); }

// ---- AbBooks

std::shared_ptr<BaseAb> AbBooks::find(const QString& name) const {
  // A linear scan over entries kept in insertion order, which is also the order in which the name
  // lists and the cache show the books. An unknown name gives a null pointer.
  for (const auto& [key, book] : m_entries)
    if (key == name) return book;
  return nullptr;
}

// Replacing a book keeps its place in the order. A pull still running on the old one can finish,
// since pullAb holds its own shared pointer.
void AbBooks::set(const QString& name, std::shared_ptr<BaseAb> book) {
  for (auto& [key, value] : m_entries)
    if (key == name) {
      value = std::move(book);
      return;
    }
  m_entries.emplace_back(name, std::move(book));
}

void AbBooks::removeIf(const std::function<bool(const QString&)>& drop) {
  std::erase_if(m_entries, [&](const auto& entry) { return drop(entry.first); });
}

// ---- AbModel

bool shouldSortTags(AppContext& app) { return core(app).mainGetLocalOption(QStringLiteral("sync-ab-tags")) == QLatin1String("Y"); }
bool filterAbTagByIntersection(AppContext& app) {
  return core(app).mainGetLocalOption(QStringLiteral("filter-ab-by-intersection")) == QLatin1String("Y");
}
bool shouldSyncAb(AppContext& app) {
  return core(app).mainGetLocalOption(QStringLiteral("sync-ab-with-recent-sessions")) == QLatin1String("Y");
}

AbModel::AbModel(FFI& ffi) : m_ffi(ffi), m_dummyAb(std::make_shared<DummyAb>(*this)) {
  AppContext& a = ffi.app();
  // The options are read through the bridge, so without one the fields keep their initial values.
  // A failed read is logged and does not stop the model from being built.
  if (a.hasPlatformFFI() && a.platformFFI().hasBridge()) {
    try {
      sortTags.set(shouldSortTags(a));
      filterByIntersection.set(filterAbTagByIntersection(a));
    } catch (const std::exception& e) {
      qCDebug(lcAbModel) << "the tag options:" << e.what();
    }
  }
  // Must exist before the subscriptions below: it is the owner they are tied to and the parent of
  // the watch that followCurrentBook creates. The list asks currentAbPeers each time through the
  // callback instead of holding peers of a certain book.
  m_peersModel = std::make_unique<Peers>(QStringLiteral("address book peer"), QStringLiteral("load_address_book_peers"),
                                         [this] { return currentAbPeers(); });
  if (a.hasPlatformFFI()) m_peersModel->registerHandlers(a.platformFFI());
  // The tab's list follows the current book's peers, so that an edit shows as soon as the book has
  // it, and currentAbLoading its loading flag, whoever started the pull.
  currentName_.subscribe(m_peersModel.get(), [this](const QString&) { followCurrentBook(); });
  addressBooks.subscribe(m_peersModel.get(), [this](const AbBooks&) { followCurrentBook(); });
  // Called once by hand so that a watch is in place from the start, without waiting for the name
  // or the list to change.
  followCurrentBook();
  // Just the main desktop window gets the sync timer. Elsewhere m_timer stays empty and the
  // periodic sync does not start, so several windows do not each push the same recent peers.
  if (a.currentDesktopType() == DesktopType::main) {
    m_timer = ffi.clock().makeTimer();
    m_timer->start(kTick, [this] { tick(); });
  }
}

AbModel::~AbModel() = default;

AppContext& AbModel::app() const { return m_ffi.app(); }

// Never null: with no book under the current name it gives the dummy one. Use this instead of
// current() when the book is needed across a co_await, as a list pull or reset() may drop it from
// addressBooks in between and leave a plain reference dangling.
std::shared_ptr<BaseAb> AbModel::currentShared() const {
  if (auto book = addressBooks().find(currentName_())) return book;
  return m_dummyAb;
}

BaseAb& AbModel::current() const { return *currentShared(); }

// An error of the list hides that of the book, since without a list the book's own state says
// little.
QString AbModel::abPullError() const { return listPullError().isEmpty() ? current().pullError() : listPullError(); }

bool AbModel::currentAbEmpty() const { return current().peers().empty() && current().tags().isEmpty(); }

namespace {

// Prefers the user model of the global FFI and turns to this window's own when that cannot be
// reached, which shows as an exception. groupPeers and currentPeerTab choose in the same way.
UserModel* abUsers(FFI& own) {
  try {
    return &own.app().globalFFI().userModel();
  } catch (const std::exception&) {
    return &own.userModel();
  }
}

// The list requests are POSTs without a body, hence the explicit length of 0.
HttpHeaders abHeaders(AppContext& app, bool emptyBody) {
  HttpHeaders headers(getHttpHeaders(app));
  headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  if (emptyBody) headers.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
  return headers;
}

// The page's URL: the parsed URL's scheme, host, port and path with the query given.
QString abPageUrl(const QUrl& parsed, const QList<std::pair<QString, QString>>& query) {
  QUrl url;
  url.setScheme(parsed.scheme());
  url.setHost(parsed.host());
  url.setPort(parsed.port());
  url.setPath(parsed.path());
  QUrlQuery q;
  for (const auto& [key, value] : query) q.addQueryItem(key, value);
  url.setQuery(q);
  return url.toString(QUrl::FullyEncoded);
}

} // namespace

bool AbModel::isLoggedIn() const { return abUsers(m_ffi)->isLogin(); }
QString AbModel::userName() const { return abUsers(m_ffi)->userName(); }

PeerList AbModel::groupPeers() const {
  try {
    return m_ffi.app().globalFFI().groupModel().peers();
  } catch (const std::exception&) {
    return m_ffi.groupModel().peers();
  }
}

// Reached from _setListPullError on a 401. The reset is started and not waited for, so the pull
// that met the refusal goes on to its end.
void AbModel::logOutForUnauthorized() {
  abUsers(m_ffi)->startReset(true, lcAbModel(), "the logout of a refused token");
}

// The toast hooks may be unset, in which case the message is dropped without an error. The same
// holds for showInfoToast.
void AbModel::showErrorToast(const QString& text) const {
  if (m_ffi.ui().coreToast) m_ffi.ui().coreToast(QStringLiteral("error"), text, std::chrono::milliseconds(2000));
}

void AbModel::showInfoToast(const QString& translated) const {
  if (m_ffi.ui().toast) m_ffi.ui().toast(translated, kToastDefaultAlignment);
}

// Without force this pulls once until reset() or a cache restore clears pulledOnce. The early
// returns leave that flag alone, so a call made before login does not use up the one pull. A call
// during a running pull returns at once and does not wait for it.
QCoro::Task<void> AbModel::pullAb(std::optional<ForcePullAb> force, bool quiet) {
  AppContext& a = app();
  if (core(a).isDisableAb()) co_return;
  if (!isLoggedIn()) co_return;
  if (!abUsers(m_ffi)->networkError().isEmpty()) co_return;
  if (abPulling) co_return;
  if (!force && pulledOnce) co_return;
  abPulling = true;
  listPullError.set(QString());
  current().pullError.set(QString());
  try {
    co_await _pullAb(force, quiet);
    _refreshTab();
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "pullAb:" << abErrorText(e);
  }
  abPulling = false;
  // Set after a failure too: an unforced call does not retry, and a new attempt needs a force
  // value.
  pulledOnce = true;
}

// Takes one of two paths: the list and then the current book, when the list was never loaded or
// listAndCurrent is asked for; or just the current book, when it is not loaded or current is asked
// for.
QCoro::Task<void> AbModel::_pullAb(std::optional<ForcePullAb> force, bool quiet) {
  if (!force && listInitialized && current().initialized) co_return;
  qCDebug(lcAbModel).noquote() << QStringLiteral("pullAb, force: %1, quiet: %2").arg(toString(force)).arg(quiet ? "true" : "false");
  if (!listInitialized || force == ForcePullAb::listAndCurrent) {
    try {
      // Must be emptied before the request. A 404 also counts as an answer and leaves the guid
      // untouched, and legacyMode is then derived from its absence; an old guid would hide that
      // the server is now a legacy one.
      personalAbGuid.reset();
      // On a failure the books already held stay as they are, and neither the watchers nor the
      // cache are touched.
      if (!co_await _getPersonalAbGuid(quiet)) co_return;
      legacyMode.set(!personalAbGuid.has_value());
      // A limit of 0 stands for not known or not set, so the settings are asked for again at each
      // list pull until a limit arrives. The result is not looked at: the books load without it.
      if (!legacyMode() && maxPeerOneAb == 0) co_await _getAbSettings(quiet);
      if (legacyMode()) {
        addressBooks.update([&](AbBooks& books) {
          // An existing legacy book is kept, with its peers and its watchers; only books under
          // other names go.
          books.removeIf([](const QString& name) { return name != kLegacyAddressBook; });
          if (!books.contains(kLegacyAddressBook)) books.set(kLegacyAddressBook, std::make_shared<LegacyAb>(*this));
        });
      } else {
        qCDebug(lcAbModel) << "pull ab list";
        // The personal profile is put in first, so that on a first pull its book leads the list
        // and is there even if the server knows no shared books.
        std::vector<AbProfile> profiles{AbProfile{*personalAbGuid, kMyAddressBook, userName(), nullptr, 1}};
        co_await _getSharedAbProfiles(profiles, quiet);
        QSet<QString> names;
        for (const AbProfile& p : profiles) names.insert(p.name);
        addressBooks.update([&](AbBooks& books) {
          // Books whose name is still listed keep their object and just get the new profile, so
          // their peers, selected tags and subscriptions survive the pull. Building them anew
          // would empty the view until each was loaded again.
          books.removeIf([&](const QString& name) { return !names.contains(name); });
          for (const AbProfile& p : profiles) {
            if (auto book = books.find(p.name)) book->setSharedProfile(p);
            else books.set(p.name, std::make_shared<Ab>(*this, p, p.guid == *personalAbGuid));
          }
        });
      }
      // The last chosen book is restored on the first list load only, so a later forced pull does
      // not undo what the user has selected since.
      if (!listInitialized) {
        listInitialized = true;
        trySetCurrentToLast();
      }
      // A QCoro task runs at once up to its first suspension, so the name is already set when the
      // next statement asks for the current book. If that book is being pulled by setCurrentName,
      // the pull below finds pulling set and returns.
      if (!addressBooks().contains(currentName_()))
        startDetached(setCurrentName(legacyMode() ? kLegacyAddressBook : kMyAddressBook), lcAbModel(), "choosing a book");
      co_await currentShared()->pullAb(quiet);
      // The personal book is loaded even when a shared one is shown, because the cache stores it
      // either way and changePersonalHashPassword works on it whichever book is current.
      if (!current().isPersonal()) {
        if (auto mine = addressBooks().find(kMyAddressBook); mine && !mine->initialized) co_await mine->pullAb(quiet);
      }
    } catch (const std::exception& e) {
      qCDebug(lcAbModel).noquote() << "pull ab list error:" << abErrorText(e);
      _setListPullError(abErrorText(e), quiet);
    }
  } else if (!current().initialized || force == ForcePullAb::current) {
    try {
      co_await currentShared()->pullAb(quiet);
    } catch (const std::exception& e) {
      qCDebug(lcAbModel).noquote() << "pull current Ab error:" << abErrorText(e);
    }
  }
  _callbackPeerUpdate();
  // A failed pull leaves the stored cache alone; otherwise empty or half-loaded books would
  // replace the last good copy.
  if (listInitialized && current().initialized) _saveCache();
}

namespace {

struct AbListRequest {
  const char* path;
  const char* debugPrefix;
};

// POST without a body to the API server; the decoded map, or none for a 404. Failures throw with
// the status of the answer when one came.
struct AbListFailure : std::runtime_error {
  AbListFailure(const QString& text, std::optional<int> status) : std::runtime_error(text.toStdString()), status(status) {}
  std::optional<int> status;
};

// Errors found in the answer are thrown inside the second try and wrapped there, so that the
// status travels with the text. A 401 with {"error":"expired"} thus reaches _setListPullError with
// its 401 and leads to the logout.
QCoro::Task<std::optional<Json>> abPostList(AppContext& app, QString url) {
  HttpResponse response;
  try {
    response = co_await HttpService(app).sendRequest(url, HttpMethod::post, abHeaders(app, true));
  } catch (const std::exception& e) {
    throw AbListFailure(abErrorText(e), std::nullopt);
  }
  // Checked before decoding, because a server without this path may answer with a body that is not
  // JSON at all. Callers read the empty result as "not supported", not as a failure.
  if (response.statusCode == 404) co_return std::nullopt;
  try {
    Json map = jsonDecodeRespMap(response.body, response.statusCode);
    if (const auto it = map.find("error"); it != map.end())
      abFail(it->is_string() ? QString::fromStdString(it->get<std::string>()) : json_text::dump(*it));
    if (response.statusCode != 200) abFail(QStringLiteral("HTTP %1").arg(response.statusCode));
    co_return map;
  } catch (const std::exception& e) {
    throw AbListFailure(abErrorText(e), response.statusCode);
  }
}

} // namespace

// True means that the server answered, not that a guid was found: a 404, or an answer without a
// text guid, leaves personalAbGuid empty, and _pullAb takes that for legacy mode. False means the
// request failed and the error has been recorded.
QCoro::Task<bool> AbModel::_getPersonalAbGuid(bool quiet) {
  AppContext& a = app();
  try {
    const QString api = co_await core(a).mainGetApiServer();
    const auto map = co_await abPostList(a, api + QStringLiteral("/api/ab/personal"));
    if (!map) {
      qCDebug(lcAbModel) << "HTTP 404, current api server is legacy mode";
      co_return true;
    }
    const auto guid = map->find("guid");
    if (guid != map->end() && guid->is_string()) personalAbGuid = QString::fromStdString(guid->get<std::string>());
    co_return true;
  } catch (const AbListFailure& e) {
    qCDebug(lcAbModel).noquote() << "get personal ab err:" << QString::fromUtf8(e.what());
    _setListPullError(QString::fromUtf8(e.what()), quiet, e.status);
  }
  co_return false;
}

QCoro::Task<bool> AbModel::_getAbSettings(bool quiet) {
  AppContext& a = app();
  try {
    const QString api = co_await core(a).mainGetApiServer();
    const auto map = co_await abPostList(a, api + QStringLiteral("/api/ab/settings"));
    if (!map) {
      qCDebug(lcAbModel) << "HTTP 404, api server doesn't support shared address book";
      co_return false;
    }
    const auto max = map->find("max_peer_one_ab");
    if (max == map->end() || max->is_null()) {
      // 0 means no limit: isCurrentAbFull compares only from 1 upward.
      maxPeerOneAb = 0;
    } else {
      const auto count = json_text::intOf(*max);
      if (!count) throw std::invalid_argument("\"max_peer_one_ab\" is not a number");
      maxPeerOneAb = *count;
    }
    // AbListFailure is caught ahead of std::exception, from which it derives. In the other order
    // its status would be lost, and with it the logout on a 401.
    co_return true;
  } catch (const AbListFailure& e) {
    qCDebug(lcAbModel).noquote() << "get ab settings err:" << QString::fromUtf8(e.what());
    _setListPullError(QString::fromUtf8(e.what()), quiet, e.status);
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "get ab settings err:" << abErrorText(e);
    _setListPullError(abErrorText(e), quiet);
  }
  co_return false;
}

// Appends to the caller's list page by page, so pages read before a failure stay in it. A 404
// returns false without recording an error, as the personal book works without shared ones.
QCoro::Task<bool> AbModel::_getSharedAbProfiles(std::vector<AbProfile>& list, bool quiet) {
  AppContext& a = app();
  try {
    const QUrl parsed(co_await core(a).mainGetApiServer() + QStringLiteral("/api/ab/shared/profiles"));
    // Later profiles of a name replace earlier ones in place.
    QHash<QString, size_t> byName;
    // The index starts with the profiles already in the list, so names that arrive are matched
    // against them too and not just against each other.
    for (size_t i = 0; i < list.size(); ++i) byName.insert(list[i].name, i);
    qint64 total = 0;
    for (int page = 1;; ++page) {
      const QString url = abPageUrl(parsed, {{QStringLiteral("current"), QString::number(page)},
                                             {QStringLiteral("pageSize"), QStringLiteral("100")}});
      const auto map = co_await abPostList(a, url);
      if (!map) {
        qCDebug(lcAbModel) << "HTTP 404, api server doesn't support shared address book";
        co_return false;
      }
      const auto totalIt = map->find("total");
      if (totalIt != map->end()) {
        // The first total that is not 0 is kept for the whole run, so a count that changes between
        // pages does not move the end.
        if (total == 0) total = apiListTotal(*totalIt);
        const auto data = map->find("data");
        if (data != map->end() && data->is_array()) {
          for (const Json& item : *data) {
            AbProfile profile = AbProfile::fromJson(item);
            if (const auto at = byName.constFind(profile.name); at != byName.cend()) {
              list[*at] = std::move(profile);
            } else {
              // list.size() is read before the push and is therefore the slot the profile is about
              // to take: with just the personal profile in the list, the first new name gets index
              // 1. The name must also be read before the profile is moved away.
              byName.insert(profile.name, list.size());
              list.push_back(std::move(profile));
            }
          }
        }
      }
      // Apart from a 404 or an exception, this is the way out of the loop, judged from the page
      // number, the total and the page's own content.
      if (apiListEndsAt(page, total, *map)) co_return true;
    }
  } catch (const AbListFailure& e) {
    qCDebug(lcAbModel).noquote() << "_getSharedAbProfiles err:" << QString::fromUtf8(e.what());
    _setListPullError(QString::fromUtf8(e.what()), quiet, e.status);
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "_getSharedAbProfiles err:" << abErrorText(e);
    _setListPullError(abErrorText(e), quiet);
  }
  co_return false;
}

// quiet hides the message only. A refused token logs the user out in a quiet pull as well.
void AbModel::_setListPullError(const QString& error, bool quiet, std::optional<int> statusCode) {
  if (!quiet)
    listPullError.set(translate(app(), QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") + translate(app(), error));
  if (statusCode == 401) logOutForUnauthorized();
}

void AbModel::clearPullErrors() {
  listPullError.set(QString());
  current().pullError.set(QString());
}

// The name is taken by value because the coroutine may outlive the caller's string. An unknown
// name falls back to the personal book, then the legacy one, then none, so the current name is
// either a key of addressBooks or empty.
QCoro::Task<void> AbModel::setCurrentName(QString name) {
  const QString old = currentName_();
  const AbBooks& books = addressBooks();
  if (books.contains(name)) currentName_.set(name);
  else if (books.contains(kMyAddressBook)) currentName_.set(kMyAddressBook);
  else if (books.contains(kLegacyAddressBook)) currentName_.set(kLegacyAddressBook);
  else currentName_.set(QString());
  if (!current().initialized) {
    co_await currentShared()->pullAb(false);
    // A list pull that chose this book does not wait for it: the peers' listeners hear of it here.
    _callbackPeerUpdate();
  }
  _refreshTab();
  // Compared only after the pull, so the cache is stored with the new book's content in it.
  // syncAllFromRecent makes the next sync offer the recent peers as a whole, since those that are
  // no longer new were offered to another book.
  if (currentName_() != old) {
    syncAllFromRecent = true;
    _saveCache();
  }
}

// Sets the name without pulling, unlike setCurrentName; both callers see to the loading
// themselves. A stored name that no longer exists leaves the current one as it was.
void AbModel::trySetCurrentToLast() {
  QString last;
  try {
    last = core(app()).getLocalUiOption(QStringLiteral("current-ab-name"));
  } catch (const std::exception& e) {
    qCDebug(lcAbModel) << "current-ab-name:" << e.what();
  }
  if (addressBooks().contains(last)) currentName_.set(last);
}

// Memory is emptied before the stored cache, so the old account's books vanish from view without
// waiting for the core. Clearing pulledOnce allows the next unforced pullAb to run.
QCoro::Task<void> AbModel::reset() {
  qCDebug(lcAbModel) << "reset ab model";
  addressBooks.update([](AbBooks& books) { books.clear(); });
  currentName_.set(QString());
  listPullError.set(QString());
  pulledOnce = false;
  co_await core(app()).mainClearAb();
  listInitialized = false;
}

// There is one fixed key, so a second listener replaces the first instead of joining it.
void AbModel::addPeerUpdateListener(std::function<void()> callback) {
  m_peerUpdateListeners[QStringLiteral("AllPeersLoader")] = std::move(callback);
}

void AbModel::removePeerUpdateListener() { m_peerUpdateListeners.erase(QStringLiteral("AllPeersLoader")); }

void AbModel::_callbackPeerUpdate() {
  // Works on a copy, so a callback may add or remove a listener without breaking the loop.
  const auto listeners = m_peerUpdateListeners;
  for (const auto& [key, callback] : listeners)
    if (callback) callback();
}

void AbModel::followCurrentBook() {
  const std::shared_ptr<BaseAb> book = currentShared();
  // The followed book is held weakly, so a book that has gone locks to null and never equals the
  // current one. Comparing raw addresses could take a new book at a reused address for the old
  // one.
  if (m_bookWatch && m_followedBook.lock() == book) return;
  // The subscriptions to the previous book belong to this object and end with it; without that,
  // changes in a book no longer shown would still reload the list and move the loading flag.
  delete m_bookWatch;
  m_bookWatch = new QObject(m_peersModel.get());
  m_followedBook = book;
  book->peers.subscribe(m_bookWatch, [this](const PeerList&) { m_peersModel->reloadFromOwner(); });
  book->loading.subscribe(m_bookWatch, [this](bool loading) { currentAbLoading.set(loading); });
  // Copied by hand because the newly chosen book may already be loading, or the old one may have
  // left the flag raised.
  currentAbLoading.set(book->loading());
}

void AbModel::_refreshTab() {
  AppContext& a = app();
  if (!a.hasPlatformFFI()) return;
  // Sends the same event name that the constructor gave to the Peers model, and does not wait for
  // it to be handled.
  startDetached(a.platformFFI().tryHandle(Json{{"name", "load_address_book_peers"}}), lcAbModel(), "reloading the book's peers");
}

// ---- Edits

QCoro::Task<void> AbModel::pullNonLegacyAfterChange(std::optional<QString> name) {
  // Without a name it takes the current book. Legacy books and unknown names are skipped without
  // an error. The shared pointer keeps the book alive during the pull, which is quiet so that an
  // edit does not flash the loading state.
  std::shared_ptr<BaseAb> book;
  if (!name) {
    if (current().name() == kLegacyAddressBook) co_return;
    book = currentShared();
  } else {
    if (*name == kLegacyAddressBook) co_return;
    book = addressBooks().find(*name);
    if (!book) co_return;
  }
  co_await book->pullAb(true);
}

// Refuses an id the current book already holds before anything is sent. The returned text is the
// reason for a refusal. Password and note are put in only when given, so an empty one is absent
// rather than sent as an empty string.
QCoro::Task<std::optional<QString>> AbModel::addIdToCurrent(QString id, QString alias, QString password,
                                                            QStringList tags, QString note) {
  if (idContainByCurrent(id)) co_return QStringLiteral("%1 already exists in address book %2").arg(id, currentName_());
  Json peer{{"id", id.toStdString()}, {"alias", alias.toStdString()}, {"tags", Json::array()}};
  for (const QString& tag : tags) peer["tags"].push_back(tag.toStdString());
  if (!password.isEmpty()) peer["password"] = password.toStdString();
  if (!note.isEmpty()) peer["note"] = note.toStdString();
  const auto answer = co_await addPeersTo({peer}, currentName_());
  syncAllFromRecent = true;
  co_return answer;
}

QCoro::Task<std::optional<QString>> AbModel::addPeersTo(std::vector<Json> peers, QString name) {
  const auto book = addressBooks().find(name);
  if (!book) co_return QStringLiteral("no such addressbook: %1").arg(name);
  // Tags are filtered against the target book, which need not be the current one, before the peers
  // are handed over.
  for (Json& peer : peers) book->removeNonExistentTags(peer);
  const auto answer = co_await book->addPeers(std::move(peers));
  co_await pullNonLegacyAfterChange(name);
  if (name == currentName_()) _refreshTab();
  syncAllFromRecent = true;
  _saveCache();
  co_return answer;
}

// Every change of the current book is followed by the same steps: the book pulled again (not the
// legacy one, which holds what it was told), the watchers of its peers told when the change
// touched them, the tab's list reloaded when peers went, a step of the change's own, and the cache
// stored last, so that it holds all of that. The cache holds no notes: a note's change stores nothing.
template <class... Params, class... Args>
QCoro::Task<bool> AbModel::changeCurrent(AbChangeTouches touches, std::function<void()> beforeSave,
                                         QCoro::Task<bool> (BaseAb::*change)(Params...), Args... args) {
  // Held for the length of the change, because the user may switch books or a pull may drop this
  // one while the request runs. The steps below run even when the change answers false, so the
  // pull brings the view back to what the server holds.
  const auto book = currentShared();
  const bool answer = co_await ((*book).*change)(std::move(args)...);
  co_await pullNonLegacyAfterChange();
  // An update that changes nothing: its purpose is to notify the subscribers of peers, since an
  // edit inside a Peer does not replace the list.
  if (touches != AbChangeTouches::tags) current().peers.update([](PeerList&) {});
  if (touches == AbChangeTouches::peersRemoved) _refreshTab();
  if (beforeSave) beforeSave();
  if (touches != AbChangeTouches::note) _saveCache();
  co_return answer;
}

QCoro::Task<bool> AbModel::addTags(QStringList tags) {
  // kUntagged is the reserved name for peers without tags, with a fixed colour in
  // getCurrentAbTagColor, so it must not become a real tag.
  tags.removeAll(kUntagged);
  return changeCurrent(AbChangeTouches::tags, {}, &BaseAb::addTags, std::move(tags), std::map<QString, qint64>());
}

QCoro::Task<bool> AbModel::changeTagForPeers(QStringList ids, QStringList tags) {
  return changeCurrent(AbChangeTouches::peers, {}, &BaseAb::changeTagForPeers, std::move(ids), std::move(tags));
}

QCoro::Task<bool> AbModel::changeAlias(QString id, QString alias) {
  return changeCurrent(AbChangeTouches::peers, {}, &BaseAb::changeAlias, std::move(id), std::move(alias));
}

QCoro::Task<bool> AbModel::changeNote(QString id, QString note) {
  return changeCurrent(AbChangeTouches::note, {}, &BaseAb::changeNote, std::move(id), std::move(note));
}

// Works on the personal book, or else the legacy one, whichever book is current. Only the former
// is pulled again, in line with pullNonLegacyAfterChange.
QCoro::Task<bool> AbModel::changePersonalHashPassword(QString id, QString hash) {
  bool answer = false;
  if (const auto mine = addressBooks().find(kMyAddressBook)) {
    answer = co_await mine->changePersonalHashPassword(id, hash);
    co_await mine->pullAb(true);
  } else if (const auto legacy = addressBooks().find(kLegacyAddressBook)) {
    answer = co_await legacy->changePersonalHashPassword(id, hash);
  }
  _saveCache();
  co_return answer;
}

// Addresses the book by name, so it need not be the current one. An unknown name gives false, and
// the quiet pull follows even when the change was refused.
QCoro::Task<bool> AbModel::changeSharedPassword(QString name, QString id, QString password) {
  const auto book = addressBooks().find(name);
  if (!book) co_return false;
  const bool answer = co_await book->changeSharedPassword(id, password);
  co_await book->pullAb(true);
  co_return answer;
}

QCoro::Task<bool> AbModel::deletePeers(QStringList ids) {
  // ids is passed as a copy, since the delayed check below needs the same list after the change is
  // done.
  const bool answer = co_await changeCurrent(AbChangeTouches::peersRemoved, {}, &BaseAb::deletePeers, ids);
  if (legacyMode() && current().isPersonal()) {
    // Each deletion checks its own ids: a second one within the delay adds a check, never replaces one.
    std::erase_if(m_readdedChecks, [](const std::unique_ptr<SessionTimer>& timer) { return !timer->isActive(); });
    // Finished timers are cleared out here at the next deletion and not in their own callback, so
    // no timer is destroyed while it is running its function.
    auto& timer = m_readdedChecks.emplace_back(m_ffi.clock().makeTimer());
    timer->start(kReaddedCheckDelay, [this, ids] { startDetached(checkReadded(ids), lcAbModel(), "the re-added check"); });
  }
  _callbackPeerUpdate();
  co_return answer;
}

// With the sync switched off nothing puts a deleted peer back, so there is nothing to tell.
// Otherwise the first id that the core still knows is enough: one toast is shown for the whole
// deletion, however many ids remain.
QCoro::Task<void> AbModel::checkReadded(QStringList ids) {
  if (!shouldSyncAb(app())) co_return;
  for (const QString& id : ids) {
    if (co_await core(app()).mainPeerExists(id)) {
      if (m_ffi.ui().tipToast) m_ffi.ui().tipToast(translate(app(), QStringLiteral("synced_peer_readded_tip")));
      syncAllFromRecent = true;
      co_return;
    }
  }
}

QCoro::Task<bool> AbModel::deleteTag(QString tag) {
  return changeCurrent(AbChangeTouches::tags, {}, &BaseAb::deleteTag, std::move(tag));
}

QCoro::Task<bool> AbModel::setTagColor(QString tag, QColor color) {
  return changeCurrent(AbChangeTouches::tags, {}, &BaseAb::setTagColor, std::move(tag), color);
}

QCoro::Task<bool> AbModel::renameTag(QString oldName, QString newName) {
  // Captures copies of both names before they are moved into the change below. It runs after the
  // pull and before the save, so a filter on the old name goes on working under the new one.
  auto renameSelected = [this, oldName, newName] {
    current().selectedTags.update([&](QStringList& selected) {
      for (QString& tag : selected)
        if (tag == oldName) tag = newName;
    });
  };
  return changeCurrent(AbChangeTouches::tags, std::move(renameSelected), &BaseAb::renameTag, std::move(oldName), std::move(newName));
}

void AbModel::unsetSelectedTags() { current().selectedTags.set({}); }

// ---- Queries

QStringList AbModel::idExistIn(const QString& id) const {
  QStringList names;
  for (const auto& [name, book] : addressBooks().entries())
    if (book->findPeer(id)) names << name;
  return names;
}

QStringList AbModel::getPeerTags(const QString& id) const {
  const PeerPtr peer = find(id);
  return peer ? peer->tags : QStringList();
}

QString AbModel::getPeerNote(const QString& id) const {
  const PeerPtr peer = find(id);
  return peer ? peer->note : QString();
}

// Each peer is copied, so callers may alter the result without touching the books. An id held by
// two books appears twice.
PeerList AbModel::allPeers() const {
  PeerList out;
  for (const auto& [name, book] : addressBooks().entries())
    for (const PeerPtr& peer : book->peers()) out.push_back(std::make_shared<Peer>(*peer));
  return out;
}

QStringList AbModel::addressBookNames() const {
  QStringList names;
  for (const auto& entry : addressBooks().entries()) names << entry.first;
  return names;
}

QStringList AbModel::addressBooksCanWrite() const {
  QStringList names;
  for (const auto& [name, book] : addressBooks().entries())
    if (book->canWrite()) names << name;
  return names;
}

// Only the two reserved names are message keys; a shared book's name was chosen by a person and is
// shown as it is.
QString AbModel::translatedName(const QString& name) const {
  return name == kMyAddressBook || name == kLegacyAddressBook ? translate(app(), name) : name;
}

QColor AbModel::getCurrentAbTagColor(const QString& tag) const {
  if (tag == kUntagged) return QColor::fromRgba(QRgb(kUntaggedColor));
  const TagColors& colors = current().tagColors();
  if (const auto color = colors.value(tag)) return QColor::fromRgba(QRgb(*color));
  // The derived colour is not stored here, so asking for it does not change the book.
  return str2color2(tag, colors.values());
}

// Gives a value only for a shared book whose info holds a non-empty text password. The type is
// tested before get_ref, which would throw on another kind.
std::optional<QString> AbModel::getdefaultSharedPassword() const {
  const BaseAb& book = current();
  const AbProfile* profile = book.profile();
  if (!profile || book.isPersonal() || !profile->info || !profile->info->is_object()) return std::nullopt;
  const auto it = profile->info->find("password");
  if (it == profile->info->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Not a plain query: it also shows the toast when the limit is reached. With a limit of 100, a
// book of 99 peers passes and one of 100 is full. Legacy and dummy books are not of type Ab and
// have no limit.
bool AbModel::isCurrentAbFull() const {
  const BaseAb& book = current();
  if (!dynamic_cast<const Ab*>(&book)) return false;
  if (maxPeerOneAb >= 1 && qsizetype(book.peers().size()) >= maxPeerOneAb) {
    showErrorToast(translate(app(), QStringLiteral("exceed_max_devices")));
    return true;
  }
  return false;
}

int AbModel::currentPeerTab() const {
  try {
    return m_ffi.app().globalFFI().peerTabModel().currentTab;
  } catch (const std::exception&) {
    return m_ffi.peerTabModel().currentTab;
  }
}

// ---- Cache

Json AbModel::_serializeCache() const {
  Json entries = Json::array();
  const QString currentBook = current().name();
  for (const auto& [name, book] : addressBooks().entries()) {
    const bool personal = book->isPersonal();
    // Stores the personal books and the one on screen. With a personal book and shared books A and
    // B, of which A is current, B is left out and has to come from the server after a restart.
    if (!personal && name != currentBook) continue;
    Json entry = Json::object();
    entry["guid"] = book->profile() ? book->profile()->guid.toStdString() : std::string();
    entry["name"] = name.toStdString();
    Json tags = Json::array();
    for (const QString& tag : book->tags()) tags.push_back(tag.toStdString());
    entry["tags"] = std::move(tags);
    Json peers = Json::array();
    for (const PeerPtr& peer : book->peers()) peers.push_back(peer->toCustomJson(personal));
    entry["peers"] = std::move(peers);
    // The colours are stored as JSON text inside the JSON document, so _deserializeCache has to
    // parse that string once more.
    entry["tag_colors"] = json_text::dump(book->tagColors().toJson()).toStdString();
    entries.push_back(std::move(entry));
  }
  return entries;
}

void AbModel::_saveCache() {
  try {
    AppContext& a = app();
    const QString token = core(a).mainGetLocalOption(QStringLiteral("access_token"));
    // A pull that ends after a logout leaves no cache behind for nobody.
    if (token.isEmpty()) return;
    // The token goes into the document so that loadCache can tell whose books these are. The whole
    // text is built before the detached save starts, so later changes to the books do not reach
    // into it.
    const Json document{{"access_token", token.toStdString()}, {"ab_entries", _serializeCache()}};
    startDetached(core(a).mainSaveAb(json_text::dump(document)), lcAbModel(), "storing the address-book cache");
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "ab save:" + abErrorText(e);
  }
}

// Restores the cache at most once. The flag is set after the loading check, so a call that meets a
// running pull does not spend the one attempt.
QCoro::Task<void> AbModel::loadCache() {
  try {
    if (cacheLoadOnceFlag) co_return;
    if (current().loading()) co_return;
    cacheLoadOnceFlag = true;
    AppContext& a = app();
    const QString token = core(a).mainGetLocalOption(QStringLiteral("access_token"));
    if (token.isEmpty()) co_return;
    const QString text = co_await core(a).mainLoadAb();
    // Asked a second time because a pull may have begun while the file was being read, and old
    // data must not replace what it brings.
    if (current().loading() || text.isEmpty()) co_return;
    // The document holds the token and the peers' hashes: its parse error is logged without them.
    const Json document = json_text::parse(text);
    if (document.is_null() || !document.is_object()) co_return;
    const auto stored = document.find("access_token");
    // A cache stored under another token belongs to another login and is ignored.
    if (stored == document.end() || !stored->is_string() || QString::fromStdString(stored->get<std::string>()) != token)
      co_return;
    _deserializeCache(document);
    legacyMode.set(addressBooks().contains(kLegacyAddressBook));
    trySetCurrentToLast();
    // Without a book chosen before, the restored personal book is shown rather than none until
    // the server answers (it may not, offline).
    if (!addressBooks().contains(currentName_()))
      currentName_.set(addressBooks().contains(kMyAddressBook)       ? kMyAddressBook
                       : addressBooks().contains(kLegacyAddressBook) ? kLegacyAddressBook
                                                                     : QString());
    // The tab's list reloads from the model only on its event.
    _refreshTab();
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "load ab cache:" << abErrorText(e);
  }
}

void AbModel::_deserializeCache(const Json& document) {
  // In memory only: the stored cache is what is being restored, and clearing it would leave a
  // second start without a network with no books at all. The next save writes it again.
  addressBooks.update([](AbBooks& books) { books.clear(); });
  currentName_.set(QString());
  listPullError.set(QString());
  pulledOnce = false;
  // The restored list does not count as loaded, so the next pull fetches the real one and the
  // periodic sync waits until then.
  listInitialized = false;
  const auto entries = document.find("ab_entries");
  if (entries == document.end() || !entries->is_array()) return;
  // The books are gathered here and set in one go at the end, so watchers see one change and no
  // half-filled list.
  AbBooks books;
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    const auto nameIt = entry.find("name");
    const auto guidIt = entry.find("guid");
    const QString name = nameIt != entry.end() && nameIt->is_string() ? QString::fromStdString(nameIt->get<std::string>()) : QString();
    std::shared_ptr<BaseAb> book;
    // A legacy entry is stored without a guid and needs just its name. Other entries need both as
    // text or are skipped.
    if (name == kLegacyAddressBook) {
      book = std::make_shared<LegacyAb>(*this);
    } else {
      if (nameIt == entry.end() || guidIt == entry.end() || !nameIt->is_string() || !guidIt->is_string()) continue;
      book = std::make_shared<Ab>(*this, AbProfile{QString::fromStdString(guidIt->get<std::string>()), name, QString(), nullptr, 1},
                                  name == kMyAddressBook);
    }
    // A bad field does not cost the book: parts set before the failure stay, and the book is still
    // added. Each list is built in full before it is set, so a broken peer leaves the peers empty
    // but keeps the tags.
    try {
      if (const auto tags = entry.find("tags"); tags != entry.end() && tags->is_array()) {
        QStringList list;
        for (const Json& tag : *tags) list << QString::fromStdString(tag.get<std::string>());
        book->tags.set(list);
      }
      if (const auto peers = entry.find("peers"); peers != entry.end() && peers->is_array()) {
        PeerList list;
        for (const Json& peer : *peers) list.push_back(std::make_shared<Peer>(Peer::fromJson(peer)));
        book->peers.set(std::move(list));
      }
      if (const auto colors = entry.find("tag_colors"); colors != entry.end() && colors->is_string())
        book->tagColors.set(TagColors::fromJson(json_text::parse(QString::fromStdString(colors->get<std::string>()))));
    } catch (const std::exception& e) {
      qCDebug(lcAbModel).noquote() << "load ab cache entry:" << abErrorText(e);
    }
    books.set(name, std::move(book));
  }
  addressBooks.set(std::move(books));
  if (!entries->empty()) _callbackPeerUpdate();
}

// ---- Sync from recent sessions

QCoro::Task<void> AbModel::setShouldAsync(bool value) {
  AppContext& a = app();
  // Off is stored as the build's own word for no; shouldSyncAb takes anything but "Y" as off.
  const QString stored = value ? QStringLiteral("Y") : a.buildFlags().defaultOptionNo();
  co_await core(a).mainSetLocalOption(QStringLiteral("sync-ab-with-recent-sessions"), stored);
  syncAllFromRecent = true;
  // With the counter at 0 the next tick is one that syncs, so switching on takes effect at that
  // tick and not after a full round.
  timerCounter = 0;
}

// Destroying the timers drops the re-added checks still waiting. An empty m_timer also keeps tick
// from starting itself again.
void AbModel::stopTimers() {
  m_timer.reset();
  m_readdedChecks.clear();
}

void AbModel::tick() {
  // Started again before anything else, so that no early return or exception below can stop the
  // ticking.
  if (m_timer) m_timer->start(kTick, [this] { tick(); });
  // The value before the increment is tested, so the very first tick may sync. If kTicksPerSync
  // were 3, ticks 0, 3 and 6 would.
  const int taken = timerCounter++;
  if (taken % kTicksPerSync != 0) return;
  try {
    if (!isLoggedIn() || !listInitialized) return;
    const BaseAb& book = current();
    if (!book.initialized || !book.canWrite()) return;
  } catch (const std::exception& e) {
    qCDebug(lcAbModel) << "the sync tick:" << e.what();
    return;
  }
  startDetached(_syncFromRecent(), lcAbModel(), "the sync from recent sessions");
}

// A sync that outlasts the interval makes the next one return instead of running beside it. The
// flag is cleared because the inner coroutine logs its std::exception failures and does not pass
// them on.
QCoro::Task<void> AbModel::_syncFromRecent() {
  if (syncFromRecentLock) co_return;
  syncFromRecentLock = true;
  co_await _syncFromRecentWithoutLock();
  syncFromRecentLock = false;
}

QCoro::Task<void> AbModel::_syncFromRecentWithoutLock() {
  try {
    if (!shouldSyncAb(app())) co_return;
    const PeerList peers = co_await getRecentPeers();
    if (peers.empty()) co_return;
    qCDebug(lcAbModel) << "sync from recent, len:" << peers.size();
    // The book is chosen after the wait for the recent peers, and its state is tested again, since
    // tick's checks may no longer hold: the user may have switched books or a pull may have begun.
    const auto book = currentShared();
    if (book->canWrite() && book->initialized) co_await book->syncFromRecent(peers);
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "_syncFromRecentWithoutLock:" << abErrorText(e);
  }
}

// Errors are logged and give an empty list, which the caller takes as nothing to do.
QCoro::Task<PeerList> AbModel::getRecentPeers() {
  PeerList out;
  try {
    AppContext& a = app();
    Json ids = Json::array();
    if (syncAllFromRecent) {
      // Cleared before the first wait, so a request for a full sync that arrives meanwhile stays
      // set for the next round.
      syncAllFromRecent = false;
    } else {
      const QString text = co_await core(a).mainGetNewStoredPeers();
      if (text.isEmpty()) co_return out;
      const Json list = json_text::parse(text);
      for (const Json& id : list) ids.push_back(id.get<std::string>());
      // An empty id list is what the full sync above sends, so it must not go on from here: no new
      // peers would then turn into a request for all of them.
      if (ids.empty()) co_return out;
    }
    const QString answer = co_await core(a).mainLoadRecentPeersForAb(json_text::dump(ids));
    if (answer.isEmpty()) co_return out;
    const Json list = json_text::parse(answer);
    for (const Json& item : list)
      if (item.is_object()) out.push_back(std::make_shared<Peer>(Peer::fromJson(item)));
  } catch (const std::exception& e) {
    qCDebug(lcAbModel).noquote() << "getRecentPeers:" << abErrorText(e);
    // Drops the peers read so far, so that a broken answer is not synced in part.
    out.clear();
  }
  co_return out;
}

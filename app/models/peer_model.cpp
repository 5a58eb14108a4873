/*
 * Converts peers to and from JSON and keeps a named list of them current from two events. The load
 * event replaces the list through _updatePeers, while the online answer flips flags in place
 * through _updateOnlineState; both end in changed(), with the event field telling listeners which
 * kind it was. A list given an initial-peers callback takes its peers from that callback at
 * construction and again at each load, and does not decode the event's own peers.
 */
#include "models/peer_model.h"

#include "context/platform_ffi.h"
#include "foundation/coroutine_with.h"

#include <QLoggingCategory>
#include <QMultiHash>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcPeerLists, "brisen.models.peers")

namespace {

QString text(const Json& map, const char* key) {
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return QString();
  // The message names the key and not the value, since it ends up in the log of _decodePeers and
  // the value may be a password.
  if (!it->is_string()) throw std::invalid_argument(std::string("peer key \"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

QStringList textList(const Json& map, const char* key) {
  QStringList list;
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return list;
  if (!it->is_array()) throw std::invalid_argument(std::string("peer key \"") + key + "\" is not a list");
  for (const Json& item : *it) {
    // One item of another type rejects the whole list, and through _decodePeers the whole set of
    // peers.
    if (!item.is_string()) throw std::invalid_argument(std::string("peer key \"") + key + "\" holds a non-text");
    list.append(QString::fromStdString(item.get<std::string>()));
  }
  return list;
}

Json textArray(const QStringList& list) {
  Json array = Json::array();
  for (const QString& item : list) array.push_back(item.toStdString());
  return array;
}

} // namespace

Peer Peer::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("a peer is not an object");
  Peer peer;
  peer.id = text(map, "id");
  peer.hash = text(map, "hash");
  peer.password = text(map, "password");
  peer.username = text(map, "username");
  peer.hostname = text(map, "hostname");
  peer.platform = text(map, "platform");
  peer.alias = text(map, "alias");
  peer.tags = textList(map, "tags");
  const auto relay = map.find("forceAlwaysRelay");
  // The flag travels as the text "true" or "false", as toJson writes it; a JSON boolean reads as
  // false.
  peer.forceAlwaysRelay = relay != map.end() && relay->is_string() && relay->get<std::string>() == "true";
  peer.rdpPort = text(map, "rdpPort");
  peer.rdpUsername = text(map, "rdpUsername");
  peer.loginName = text(map, "loginName");
  peer.device_group_name = text(map, "device_group_name");
  const auto note = map.find("note");
  // Unlike the fields read through text(), a note of another type is ignored instead of throwing.
  if (note != map.end() && note->is_string()) peer.note = QString::fromStdString(note->get<std::string>());
  const auto sameServer = map.find("same_server");
  // Three states are kept apart: a missing or null key leaves the value unset, and toJson writes
  // an unset value back as null.
  if (sameServer != map.end() && !sameServer->is_null()) {
    if (!sameServer->is_boolean()) throw std::invalid_argument("peer key \"same_server\" is not a bool");
    peer.same_server = sameServer->get<bool>();
  }
  return peer;
}

// The full form, which fromJson reads back. It includes the hash and the password, so its result
// should be handled as a secret.
Json Peer::toJson() const {
  Json map = Json::object();
  map["id"] = id.toStdString();
  map["hash"] = hash.toStdString();
  map["password"] = password.toStdString();
  map["username"] = username.toStdString();
  map["hostname"] = hostname.toStdString();
  map["platform"] = platform.toStdString();
  map["alias"] = alias.toStdString();
  map["tags"] = textArray(tags);
  map["forceAlwaysRelay"] = forceAlwaysRelay ? "true" : "false";
  map["rdpPort"] = rdpPort.toStdString();
  map["rdpUsername"] = rdpUsername.toStdString();
  map["loginName"] = loginName.toStdString();
  map["device_group_name"] = device_group_name.toStdString();
  map["note"] = note.toStdString();
  map["same_server"] = same_server ? Json(*same_server) : Json(nullptr);
  return map;
}

// A reduced form without the password, relay and RDP fields; the hash goes in only when the caller
// asks for it.
Json Peer::toCustomJson(bool includingHash) const {
  Json map = Json::object();
  map["id"] = id.toStdString();
  map["username"] = username.toStdString();
  map["hostname"] = hostname.toStdString();
  map["platform"] = platform.toStdString();
  map["alias"] = alias.toStdString();
  map["tags"] = textArray(tags);
  if (includingHash) map["hash"] = hash.toStdString();
  return map;
}

// Leaves out the hash, password, alias and tags, so a peer read back from this form has those
// empty.
Json Peer::toGroupCacheJson() const {
  Json map = Json::object();
  map["id"] = id.toStdString();
  map["username"] = username.toStdString();
  map["hostname"] = hostname.toStdString();
  map["platform"] = platform.toStdString();
  map["loginName"] = loginName.toStdString();
  map["device_group_name"] = device_group_name.toStdString();
  return map;
}

QString toString(UpdateEvent event) {
  return event == UpdateEvent::online ? QStringLiteral("UpdateEvent.online") : QStringLiteral("UpdateEvent.load");
}

Peers::Peers(QString name_, QString loadEvent_, InitPeers getInitPeers)
    : name(std::move(name_)), loadEvent(std::move(loadEvent_)), m_getInitPeers(std::move(getInitPeers)) {
  if (m_getInitPeers) peers = m_getInitPeers();
}

Peers::~Peers() {
  // Only registrations that succeeded are listed, so a handler that this object failed to register
  // is not removed on its behalf.
  if (m_ffi)
    for (const QString& eventName : m_registered) m_ffi->unregisterEventHandler(eventName, name);
}

void Peers::registerHandlers(PlatformFFI& ffi) {
  // The pointer is used again in the destructor, so the ffi has to outlive this object.
  m_ffi = &ffi;
  const QString onlines = QStringLiteral("callback_query_onlines");
  // Unregistered when this goes.
  if (ffi.registerEventHandler(onlines, name, coroutineWith([](Peers* self, const Json& evt) -> QCoro::Task<void> {
        self->_updateOnlineState(evt);
        co_return;
      }, this)))
    m_registered << onlines;
  if (ffi.registerEventHandler(loadEvent, name, coroutineWith([](Peers* self, const Json& evt) -> QCoro::Task<void> {
        self->_updatePeers(evt);
        co_return;
      }, this)))
    m_registered << loadEvent;
}

QHash<QString, bool> Peers::_getOnlineStates() const {
  QHash<QString, bool> states;
  states.reserve(qsizetype(peers.size()));
  // When two peers share an id the later one wins, and _updatePeers then gives that state to both.
  for (const PeerPtr& peer : peers) states.insert(peer->id, peer->online);
  return states;
}

void Peers::_updatePeers(const Json& evt) {
  // Checked before anything is touched, so an event without usable peers leaves the list, the ids
  // and the online flags as they were.
  if (!m_getInitPeers) {
    const auto text = evt.find("peers");
    if (text == evt.end() || !text->is_string()) {
      qCDebug(lcPeerLists).noquote() << loadEvent << "without a peers text: list kept";
      return;
    }
  }
  // Taken before the list is replaced, because decoded peers carry no online state. A peer that
  // was online stays so across a load, and an id not seen before starts offline.
  const QHash<QString, bool> states = _getOnlineStates();
  if (m_getInitPeers)
    peers = m_getInitPeers();
  else
    peers = _decodePeers(evt["peers"].get<std::string>());
  // Cleared first, so an event without an ids text leaves none from an earlier load.
  ids.clear();
  const auto idText = evt.find("ids");
  if (idText != evt.end() && idText->is_string()) ids = QString::fromStdString(idText->get<std::string>()).split(u',');
  for (const PeerPtr& peer : peers) peer->online = states.value(peer->id, false);
  event = UpdateEvent::load;
  emit changed();
}

void Peers::reloadFromOwner() {
  // An empty object is enough, because with a callback _updatePeers takes no peers from the event.
  // Lists without a callback are left alone.
  if (m_getInitPeers) _updatePeers(Json::object());
}

namespace {

// The ids of an online answer's key; a missing or mistyped key names none.
QStringList onlineAnswerIds(const Json& evt, const char* key) {
  const auto it = evt.find(key);
  if (it == evt.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>()).split(u',', Qt::SkipEmptyParts);
}

} // namespace

void Peers::_updateOnlineState(const Json& evt) {
  // One pass over the peers, then one lookup per id: an answer of many ids stays linear.
  QMultiHash<QString, Peer*> byId;
  byId.reserve(qsizetype(peers.size()));
  // A multi-hash, because several peers may share an id and each needs the new state. The raw
  // pointers stay valid because the list keeps its peers alive and is not changed during the pass.
  for (const PeerPtr& peer : peers) byId.insert(peer->id, peer.get());
  int changedCount = 0;
  auto apply = [&](const QStringList& answerIds, bool online) {
    // Entries with equal keys are adjacent, so the inner loop stops at the first other key. An id
    // that no peer has is skipped.
    for (const QString& id : answerIds)
      for (auto it = byId.constFind(id); it != byId.cend() && it.key() == id; ++it)
        if ((*it)->online != online) {
          (*it)->online = online;
          ++changedCount;
        }
  };
  // The offline ids are applied last, so an id named in both lists ends up offline.
  apply(onlineAnswerIds(evt, "onlines"), true);
  apply(onlineAnswerIds(evt, "offlines"), false);
  // An answer that repeats the known states flips nothing and sends no signal, which spares
  // listeners a needless refresh.
  if (changedCount == 0) return;
  event = UpdateEvent::online;
  emit changed();
}

PeerList Peers::_decodePeers(const std::string& text) {
  PeerList list;
  if (text.empty()) return list;
  // The parse error is caught ahead of Json::exception, its base class, which would otherwise take
  // it. Each handler returns an empty list, dropping the peers already decoded.
  try {
    const Json array = Json::parse(text);
    if (!array.is_array()) {
      qCDebug(lcPeerLists).noquote() << "peers(): not a list, in a text of" << text.size() << "bytes";
      return {};
    }
    list.reserve(array.size());
    // A peer is appended only once decoded, so the list size in the log is the zero-based index of
    // the failing one: two good peers and a bad third report peer 2.
    for (const Json& item : array) list.push_back(std::make_shared<Peer>(Peer::fromJson(item)));
  } catch (const Json::parse_error& e) {
    // nlohmann's message quotes the input, which may hold hashes and passwords.
    qCDebug(lcPeerLists).noquote() << "peers(): parse error" << e.id << "at byte" << e.byte << "of" << text.size();
    return {};
  } catch (const Json::exception& e) {
    qCDebug(lcPeerLists).noquote() << "peers(): json error" << e.id << "at peer" << list.size() << "of a text of"
                                   << text.size() << "bytes";
    return {};
  } catch (const std::invalid_argument& e) {
    // Our own messages name the key, never its value.
    qCDebug(lcPeerLists).noquote() << "peers():" << e.what() << "at peer" << list.size();
    return {};
  }
  return list;
}

#include "moc_peer_model.cpp"

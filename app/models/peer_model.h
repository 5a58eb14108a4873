#pragma once
// The record of one known remote device and its JSON forms. Every reader of a peer map (the core's
// peer lists, the address book, the accessible devices) goes through fromJson, so they agree on
// what a missing or mistyped key means.

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PlatformFFI;

// Shared by pointer and compared by identity: a list and its owner model see the same online flag.
struct Peer {
  QString id;
  QString hash;
  QString password; // kept with the peer in a shared address book
  QString username;
  QString hostname;
  QString platform;
  QString alias;
  QStringList tags;
  bool forceAlwaysRelay = false;
  QString rdpPort;
  QString rdpUsername;
  bool online = false; // last known state; never written to JSON
  QString loginName;
  QString device_group_name;
  QString note;
  std::optional<bool> same_server;

  // A missing or null key reads as empty; a key of another type throws std::invalid_argument, so
  // a list reader can drop a malformed answer as a whole. "note" of another type reads as empty and
  // "forceAlwaysRelay" is on only as the text "true". online starts false.
  static Peer fromJson(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toJson() const;
  // The address book's cache form; the hash only when asked for.
  nlohmann::ordered_json toCustomJson(bool includingHash) const;
  // The accessible-devices cache form.
  nlohmann::ordered_json toGroupCacheJson() const;

  // The alias when there is one, else the id: what the user knows the peer by.
  QString getId() const { return alias.isEmpty() ? id : alias; }
};

using PeerPtr = std::shared_ptr<Peer>;
using PeerList = std::vector<PeerPtr>;

// Why a peer list last changed.
enum class UpdateEvent { online, load };
QString toString(UpdateEvent event); // "UpdateEvent.online"

// The observable peers of one source (recent, favourites, discovered, address book, groups). The
// core's lists are filled by their load event; the others read their owner's list on each load.
class Peers : public QObject {
  Q_OBJECT
public:
  using InitPeers = std::function<PeerList()>;

  Peers(QString name, QString loadEvent, InitPeers getInitPeers = {});
  ~Peers() override;

  const QString name;
  const QString loadEvent;
  PeerList peers;
  QStringList ids; // those of the last load event; empty when it had none
  UpdateEvent event = UpdateEvent::load;

  // Registers the load and online handlers under `name`. The registry keeps the first handler of a
  // tag, so only the window's first list gets events; the handlers it took are removed again when
  // this list goes.
  void registerHandlers(PlatformFFI& ffi);

  void _updatePeers(const nlohmann::ordered_json& evt);
  // A list that reads its owner's: reads it again, as its load event does (keeping online flags).
  void reloadFromOwner();
  void _updateOnlineState(const nlohmann::ordered_json& evt);
  // Any fault gives an empty list and a debug line that never quotes the text (it holds hashes).
  static PeerList _decodePeers(const std::string& text);
  // A later peer with the same id wins.
  QHash<QString, bool> _getOnlineStates() const;

signals:
  void changed();

private:
  InitPeers m_getInitPeers;
  PlatformFFI* m_ffi = nullptr;
  QStringList m_registered; // event names whose handler under `name` is ours
};

#pragma once
// The record of one known remote device and its JSON forms. Every reader of a peer map (the core's
// peer lists, the address book, the accessible devices) goes through fromJson, so they agree on
// what a missing or mistyped key means.

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <optional>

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

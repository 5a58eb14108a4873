#pragma once
// The user's own servers: the ID (rendezvous) server, the relay server, the API server and the
// servers' key, as a record, as the shareable text that carries them from one installation to
// another, and as they are checked and stored in the core's main options.
//
// The shareable text is the record's compact JSON ({"host","relay","api","key"}) in UTF-8, in
// base64url with padding, its characters reversed. Decoding also takes a plain JSON object, the
// standard base64 alphabet and a text whose padding was dropped.

#include "foundation/rx.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <qcoro/qcorotask.h>

#include <array>
#include <memory>
#include <optional>

class AppContext;
class FFI;

struct ServerConfig {
  QString idServer;
  QString relayServer;
  QString apiServer;
  QString key;

  ServerConfig() = default;
  // Each text trimmed.
  ServerConfig(const QString& idServer, const QString& relayServer, const QString& apiServer, const QString& key);

  // From the core's main options: the four keys taken as they are, a missing one empty. Throws
  // std::runtime_error when one of them is not a text.
  static ServerConfig fromOptions(const nlohmann::ordered_json& options);
  // Throws std::runtime_error for a text that holds no configuration object or a member that is
  // not a text; members are not trimmed.
  static ServerConfig decode(const QString& text);
  QString encode() const;

  bool operator==(const ServerConfig&) const = default;
};

// The server dialog's fields, in the order ID server, relay server, API server, key.
using ServerConfigControllers = std::array<QPointer<QLineEdit>, 4>;
// The error lines under the ID, relay and API server fields; and whether a submission runs, which
// keeps a second one out while the first checks and writes.
struct ServerConfigState {
  std::array<Rx<QString>, 3> errors;
  Rx<bool> inProgress{false};
};

// Checks and stores the configuration: the three addresses trimmed and cut of one trailing "/",
// the key trimmed, the cleaned values written into the controllers when given; the ID and relay
// servers asked of the core, a non-empty API server required to be http(s). Stores nothing when a
// check fails (its error line says why) and answers false. The four are stored together: when the
// core refuses one write, the former values are put back and the core's error is thrown. A user
// logged in (the session's user) at an API server that the change replaces is logged out there.
QCoro::Task<bool> setServerConfig(AppContext& app, FFI& session, std::optional<ServerConfigControllers> controllers,
                                  std::shared_ptr<ServerConfigState> state, ServerConfig config);

// Applies a shareable text from the clipboard and says how it went in toasts: "Clipboard is
// empty", "Invalid server configuration", "Import server configuration successfully", and "Failed"
// for a write the core refused. Answers the decoded record (stored later, once its checks pass) or
// none. Refused while a submission of the same state runs.
std::optional<ServerConfig> importConfig(AppContext& app, FFI& session, ServerConfigControllers controllers,
                                         std::shared_ptr<ServerConfigState> state, std::optional<QString> text);

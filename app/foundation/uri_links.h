#pragma once
// The grammar of the app's links and of the connection switches of the command line, without any
// window: a link becomes a switch list, a switch list becomes one session request. The window side
// (deep_links.h) decides what to open from the request.

#include <QString>
#include <QStringList>

#include <optional>

enum class UriLinkType { remoteDesktop, fileTransfer, viewCamera, portForward, rdp, terminal };

// "UriLinkType.remoteDesktop", ...
QString toString(UriLinkType type);

// A link split into its parts (RFC 3986). The authority and path are percent-decoded; the query is
// kept raw and read by queryParameters.
struct UriLink {
  QString scheme; // lower case; empty for a relative reference
  bool hasAuthority = false; // "//" was given (the authority may still be empty)
  QString authority;
  QString path;
  QString query; // without "?"
  bool hasQuery = false;
};

// None for text that is not a URI reference: empty or blank text, a scheme with characters a scheme
// cannot hold, or a broken percent escape.
std::optional<UriLink> parseUriLink(const QString& text);

// The query's parameters with their names in lower case; a name given twice keeps its last value.
// "+" stands for a space, as in a form.
QList<QPair<QString, QString>> queryParameters(const UriLink& uri);

// The switch list of a link: empty for a bare scheme link, none when the link is not one of ours.
std::optional<QStringList> urlLinkToCmdArgs(const UriLink& uri);

// What a switch list asks for. A value-taking switch without its value ends the reading: the list
// is then refused as a whole (`missingValue`), since its last switch cannot mean what it says.
struct ConnectionSwitches {
  std::optional<UriLinkType> type;
  std::optional<QString> id;
  std::optional<QString> password;
  std::optional<QString> switchUuid;
  std::optional<bool> forceRelay; // true with "--relay", none without
  QString loginMethod; // "request-approval" or empty
  bool terminalAdmin = false; // "--terminal-admin" was given with its id
  std::optional<QString> missingValue; // the switch whose value is missing

  // A type and a non-empty id, and nothing missing.
  bool complete() const { return type && id && !id->isEmpty() && !missingValue; }
};

// The last type switch sets the type and the id; unknown items are skipped one by one.
ConnectionSwitches readConnectionSwitches(const QStringList& args);

// Which switch list a caller's input gives (handleUriLink step 1): `cmdArgs` when not empty (a
// first item that begins with the link prefix and parses is read as a link), else the link, else
// the link's text. None: nothing usable, or a link that is not one of ours. An empty prefix never
// takes a first item for a link.
std::optional<QStringList> switchListOf(const std::optional<QStringList>& cmdArgs, const std::optional<UriLink>& uri,
                                        const std::optional<QString>& uriString, const QString& uriPrefix);

// A link as it may be logged: the values of password- and key-like items of the query and of the
// fragment and any user information of the authority are masked; so is all that follows a
// "password" or "config" authority.
QString maskedLink(const QString& link);
// One text as it may be logged: a link masked as above, and the key of a peer id that carries one
// ("id?key=...", up to the next blank) masked wherever it stands.
QString maskedLinkOrId(const QString& text);
// A switch list as it may be logged: the value after "--password" and every link and key in it masked.
QString maskedSwitches(const QStringList& args);
// A peer id as it may be logged: the id stays, whatever follows its "?" (the key) shows as "***"
// ("123@srv?key=***"), blanks and quotes in it included.
QString loggablePeerId(const QString& peerId);

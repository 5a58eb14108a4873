/*
 * Parses links into parts, turns them into command-line switches that describe a session, reads
 * such switches back, and masks secrets in texts for the log. A link passes through parseUriLink
 * and then urlLinkToCmdArgs; switchListOf chooses the source and runs both, and
 * readConnectionSwitches understands the resulting list. The query stays encoded until
 * queryParameters has split it, so an escaped "&" or "=" inside a value is not taken for a
 * separator. Masking works on the raw text through referenceParts, so a link that parseUriLink
 * rejects is masked as well.
 */
#include "foundation/uri_links.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QUrl>

#include <cctype>

namespace {

const QString kMask = QStringLiteral("***");

// The authorities that name a session kind; the switch is "--" followed by the authority.
const QStringList& commandAuthorities() {
  static const QStringList names{QStringLiteral("connect"),     QStringLiteral("play"),         QStringLiteral("file-transfer"),
                                 QStringLiteral("view-camera"), QStringLiteral("port-forward"), QStringLiteral("rdp"),
                                 QStringLiteral("terminal"),    QStringLiteral("terminal-admin")};
  return names;
}

// No result also tells readConnectionSwitches that the item is not a session kind and must be
// tested against the other switches.
std::optional<UriLinkType> typeOfSwitch(const QString& name) {
  if (name == QLatin1String("--connect") || name == QLatin1String("--play")) return UriLinkType::remoteDesktop;
  if (name == QLatin1String("--file-transfer")) return UriLinkType::fileTransfer;
  if (name == QLatin1String("--view-camera")) return UriLinkType::viewCamera;
  if (name == QLatin1String("--port-forward")) return UriLinkType::portForward;
  if (name == QLatin1String("--rdp")) return UriLinkType::rdp;
  if (name == QLatin1String("--terminal") || name == QLatin1String("--terminal-admin")) return UriLinkType::terminal;
  return std::nullopt;
}

bool validPercentEscapes(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != QLatin1Char('%')) continue;
    // Two hex digits must follow, so a "%" or "%4" at the end fails. A character outside Latin-1
    // converts to 0 and fails too; the cast keeps negative char values out of isxdigit, where they
    // are undefined.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1].toLatin1())) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2].toLatin1()))) return false;
    i += 2;
  }
  return true;
}

QString percentDecoded(const QString& text, bool plusIsSpace = false) {
  QByteArray bytes = text.toUtf8();
  // Done before the escapes are decoded, so that "%2B" still yields a real plus. Authority and
  // path leave plusIsSpace off, and a plus there stays a plus.
  if (plusIsSpace) bytes.replace('+', ' ');
  return QUrl::fromPercentEncoding(bytes);
}

// Whether a query parameter's value must not reach a log.
bool isSecretName(const QString& lowerName) {
  // Matches anywhere in the name, so "passwd" and "apikey" are caught as well. The name must
  // already be in lower case.
  return lowerName.contains(QLatin1String("pass")) || lowerName.contains(QLatin1String("key")) ||
         lowerName.contains(QLatin1String("token")) || lowerName.contains(QLatin1String("secret"));
}

// A reference's parts as written (RFC 3986, appendix B): 1 scheme, 2 authority, 3 path, 4 query,
// 5 fragment; a part that is not there has no start. Every text matches. QUrl is not used: it would
// read a peer id of digits as an IPv4 address, and it decodes escapes.
QRegularExpressionMatch referenceParts(const QString& text) {
  static const QRegularExpression reference(QStringLiteral(R"(^(?:([^:/?#]+):)?(?://([^/?#]*))?([^?#]*)(?:\?([^#]*))?(?:#(.*))?$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
  return reference.match(text);
}

// "name=value&..." (a query or a fragment) with the values of secret names masked, the rest as written.
QString maskedItems(const QString& items) {
  QStringList pairs = items.split(QLatin1Char('&'));
  for (QString& pair : pairs) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // The name is decoded only for the test, so an escaped spelling such as "%70assword" is
    // recognised too. An item without "=" stays as written.
    if (eq >= 0 && isSecretName(percentDecoded(pair.left(eq), true).toLower())) pair = pair.left(eq + 1) + kMask;
  }
  return pairs.join(QLatin1Char('&'));
}

// Tells a missing parameter (no value) from one that is present but empty; callers rely on this
// for parameters that act as flags.
std::optional<QString> parameter(const QList<QPair<QString, QString>>& params, const QString& name) {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return std::nullopt;
}

} // namespace

QString toString(UriLinkType type) {
  switch (type) {
  case UriLinkType::remoteDesktop: return QStringLiteral("UriLinkType.remoteDesktop");
  case UriLinkType::fileTransfer: return QStringLiteral("UriLinkType.fileTransfer");
  case UriLinkType::viewCamera: return QStringLiteral("UriLinkType.viewCamera");
  case UriLinkType::portForward: return QStringLiteral("UriLinkType.portForward");
  case UriLinkType::rdp: return QStringLiteral("UriLinkType.rdp");
  case UriLinkType::terminal: return QStringLiteral("UriLinkType.terminal");
  }
  return QStringLiteral("UriLinkType.unknown");
}

std::optional<UriLink> parseUriLink(const QString& text) {
  // The reference pattern matches blank text too, so it has to be refused here.
  if (text.trimmed().isEmpty()) return std::nullopt;
  static const QRegularExpression schemeChars(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
  const QRegularExpressionMatch match = referenceParts(text);
  if (!match.hasMatch()) return std::nullopt;
  UriLink uri;
  // A negative start means the part is absent, which differs from present but empty: "a:?" has a
  // query, "a:" has none.
  if (match.capturedStart(1) >= 0) {
    // The reference pattern accepts nearly any characters before the colon; this narrower one
    // refuses "12:3", whose scheme would begin with a digit.
    if (!schemeChars.match(match.captured(1)).hasMatch()) return std::nullopt;
    uri.scheme = match.captured(1).toLower();
  }
  const QString authority = match.captured(2);
  const QString path = match.captured(3);
  uri.hasAuthority = match.capturedStart(2) >= 0;
  uri.hasQuery = match.capturedStart(4) >= 0;
  uri.query = match.captured(4);
  // The query is checked here although it is decoded later, so queryParameters has no broken
  // escapes to deal with in a parsed link. The fragment is neither checked nor kept.
  if (!validPercentEscapes(authority) || !validPercentEscapes(path) || !validPercentEscapes(uri.query)) return std::nullopt;
  uri.authority = percentDecoded(authority);
  uri.path = percentDecoded(path);
  return uri;
}

QList<QPair<QString, QString>> queryParameters(const UriLink& uri) {
  QList<QPair<QString, QString>> params;
  if (uri.query.isEmpty()) return params;
  for (const QString& pair : uri.query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    const QString name = percentDecoded(eq < 0 ? pair : pair.left(eq), true).toLower();
    // A bare name is still listed, with an empty value, so "?relay" is enough for a flag.
    const QString value = eq < 0 ? QString() : percentDecoded(pair.mid(eq + 1), true);
    bool replaced = false;
    for (auto& entry : params)
      if (entry.first == name) {
        // The last value wins but keeps the first one's place: "a=1&b=2&A=3" gives a=3, then b=2,
        // since names are lower-cased.
        entry.second = value;
        replaced = true;
      }
    if (!replaced) params.append({name, value});
  }
  return params;
}

std::optional<QStringList> urlLinkToCmdArgs(const UriLink& uri) {
  const QString& path = uri.path;
  // Keywords are matched in any case, as the host of a URL is; a peer id keeps its spelling.
  const QString authority = uri.authority.toLower();
  std::optional<QString> command;
  std::optional<QString> id;

  if (uri.authority.isEmpty() && QString(path).remove(QLatin1Char('/')).isEmpty()) return QStringList{};
  if (authority == QLatin1String("connection") && path.startsWith(QLatin1String("/new/"))) {
    command = QStringLiteral("--connect");
    // Skips the five characters of "/new/", so "/new/123" leaves "123".
    id = path.mid(5);
  } else if (authority == QLatin1String("config") || authority == QLatin1String("password")) {
    // These authorities start no session, so they have no switches.
    return std::nullopt;
  } else if (commandAuthorities().contains(authority)) {
    command = QStringLiteral("--") + authority;
    // Drops the leading slash. With a path of "/" or none the id stays unset, and the check
    // further down refuses the link.
    if (path.size() > 1) id = path.mid(1);
  } else if (uri.authority.size() >= 3 &&
             (path.size() <= 1 || path == QLatin1String("/r") || path.startsWith(QLatin1String("/r@")))) {
    // A bare peer id; its relay suffix and server stay part of the id.
    command = QStringLiteral("--connect");
    // Taken from uri.authority, not the lower-cased copy. "Abc1/r@srv" is kept whole, while a lone
    // trailing "/" is dropped.
    id = uri.authority + (path.size() > 1 ? path : QString());
  }

  const auto params = queryParameters(uri);
  // Only the exact value "true" counts; a missing parameter compares as unequal.
  const bool requestApproval = parameter(params, QStringLiteral("request-approval")) == QStringLiteral("true");
  std::optional<QString> password = parameter(params, QStringLiteral("password"));
  // Approval on the other side replaces the password, so the two never appear together in the
  // switches.
  if (requestApproval) password.reset();
  // The key travels inside the id as "id?key=...", the form that maskedLinkOrId and loggablePeerId
  // look for when they mask. Without an id it is ignored.
  if (const auto key = parameter(params, QStringLiteral("key")); key && id) *id += QStringLiteral("?key=") + *key;

  if (!command || !id || id->isEmpty()) return std::nullopt;
  QStringList args{*command, *id};
  if (password) args << QStringLiteral("--password") << *password;
  if (requestApproval) args << QStringLiteral("--request-approval");
  if (const auto uuid = parameter(params, QStringLiteral("switch_uuid"))) args << QStringLiteral("--switch_uuid") << *uuid;
  // Presence alone counts here; the value is not looked at.
  if (parameter(params, QStringLiteral("relay"))) args << QStringLiteral("--relay");
  return args;
}

ConnectionSwitches readConnectionSwitches(const QStringList& args) {
  ConnectionSwitches s;
  qsizetype i = 0;
  while (i < args.size()) {
    const QString& item = args[i];
    const auto type = typeOfSwitch(item);
    // These switches consume the next item whatever it looks like, even if it starts with "--".
    // All others, unknown ones included, advance by one.
    const bool takesValue = type || item == QLatin1String("--password") || item == QLatin1String("--switch_uuid");
    if (!takesValue) {
      if (item == QLatin1String("--request-approval")) s.loginMethod = QStringLiteral("request-approval");
      else if (item == QLatin1String("--relay")) s.forceRelay = true;
      ++i;
      continue;
    }
    if (i + 1 >= args.size()) {
      // The switch at the end has no value: its name is reported and what was read before it stays
      // in the answer.
      s.missingValue = item;
      break;
    }
    const QString& value = args[i + 1];
    if (type) {
      // With several session kinds in the list, the last one sets both the type and the id.
      s.type = type;
      s.id = value;
      if (item == QLatin1String("--terminal-admin")) s.terminalAdmin = true;
    } else if (item == QLatin1String("--password")) {
      s.password = value;
    } else {
      s.switchUuid = value;
    }
    i += 2;
  }
  // Applied after the loop, so approval drops the password whichever of the two switches came
  // first.
  if (s.loginMethod == QLatin1String("request-approval")) s.password.reset();
  return s;
}

std::optional<QStringList> switchListOf(const std::optional<QStringList>& cmdArgs, const std::optional<UriLink>& uri,
                                        const std::optional<QString>& uriString, const QString& uriPrefix) {
  // Sources are tried in order: non-empty arguments, then the parsed link, then the link's text.
  // An empty argument list counts as none.
  if (cmdArgs && !cmdArgs->isEmpty()) {
    const QString& first = cmdArgs->first();
    // Each text starts with an empty prefix, so without the first test an unset prefix would send
    // ordinary switches to the link parser.
    if (!uriPrefix.isEmpty() && first.startsWith(uriPrefix)) {
      // Once the link parses, its answer is final, even "no value"; only an argument that fails to
      // parse falls through and is returned with the list as it stands.
      if (const auto link = parseUriLink(first)) return urlLinkToCmdArgs(*link);
    }
    return *cmdArgs;
  }
  if (uri) return urlLinkToCmdArgs(*uri);
  if (uriString) {
    if (const auto link = parseUriLink(*uriString)) return urlLinkToCmdArgs(*link);
  }
  return std::nullopt;
}

QString maskedLink(const QString& link) {
  const QRegularExpressionMatch parts = referenceParts(link);
  QString shown;
  if (parts.capturedStart(1) >= 0) shown += parts.captured(1) + QLatin1Char(':');
  if (parts.capturedStart(2) >= 0) {
    // User information of the authority ("user:secret@host") goes whole.
    const QString authority = parts.captured(2);
    // The last "@" is the one before the host, so a password that contains "@" is covered whole:
    // "u:p@q@host" shows as "***@host".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    shown += QStringLiteral("//") + (at >= 0 ? kMask + authority.mid(at) : authority);
    // These carry a password or a server's configuration (with its key) after the authority.
    const QString host = percentDecoded(authority.mid(at + 1).section(QLatin1Char(':'), 0, 0)).toLower();
    if ((host == QLatin1String("password") || host == QLatin1String("config")) && parts.capturedEnd(2) < link.size())
      return shown + QLatin1Char('/') + kMask;
  }
  shown += parts.captured(3);
  if (parts.capturedStart(4) >= 0) shown += QLatin1Char('?') + maskedItems(parts.captured(4));
  // A fragment can hold "name=value" items as well, so it is masked like the query.
  if (parts.capturedStart(5) >= 0) shown += QLatin1Char('#') + maskedItems(parts.captured(5));
  return shown;
}

QString maskedLinkOrId(const QString& text) {
  // Full links are masked part by part; what follows handles a peer id that may carry its key, or
  // text around one.
  if (text.contains(QLatin1String("://"))) return maskedLink(text);
  QString shown = text;
  const QLatin1String marker("?key=");
  // The search resumes right after the marker, where the mask now stands, so the loop moves
  // forward and handles each key in the text.
  for (qsizetype at = shown.indexOf(marker); at >= 0; at = shown.indexOf(marker, at + marker.size())) {
    const qsizetype start = at + marker.size();
    qsizetype end = start;
    while (end < shown.size() && !shown[end].isSpace() && shown[end] != QLatin1Char('"')) ++end;
    // The value ends at white space or a double quote, which keeps the text behind it: "12?key=ab
    // rest" becomes "12?key=*** rest".
    shown.replace(start, end - start, kMask);
  }
  return shown;
}

QString maskedSwitches(const QStringList& args) {
  QStringList shown;
  // The item after "--password" is hidden whole, whatever its form; the others may be links or ids
  // with a key and go through maskedLinkOrId.
  for (qsizetype i = 0; i < args.size(); ++i)
    shown << (i > 0 && args[i - 1] == QLatin1String("--password") ? kMask : maskedLinkOrId(args[i]));
  return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString loggablePeerId(const QString& peerId) {
  const qsizetype query = peerId.indexOf(QLatin1Char('?'));
  if (query < 0) return peerId;
  // Everything after the first "?" is hidden, and only the name "key" is shown: "12?key=ab" gives
  // "12?key=***", "12?x=1" gives "12?***".
  const bool isKey = QStringView(peerId).sliced(query + 1).startsWith(QLatin1String("key="));
  return peerId.left(query + 1) + (isKey ? QStringLiteral("key=***") : QStringLiteral("***"));
}

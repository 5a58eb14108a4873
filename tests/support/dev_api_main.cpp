// brisendesk-dev-api: the loopback API server as a program, to log the client in by hand. It listens
// on 127.0.0.1 only, seeds its users from a JSON file (or two built-in ones), gives each a random
// password printed at start, prints the code of every second login step, and logs every request
// with its secrets masked.
//
//   brisendesk-dev-api [--port N] [--seed users.json] [--release file]
//
// With --release it also serves that file as an update at /download/<its name>, its SHA-256 at the
// same path + ".sha256" and its Ed25519 signature at the path + ".sig", signed with a key made for this
// run; a build whose "update-hosts" names 127.0.0.1 and whose "update-public-key" is the printed key
// downloads and stages it.
//
// A seed file: {"users": [{"name": "ann", "display_name": "Ann", "email": "ann@example.test",
// "tfa": "" | "email" | "totp"}], "login_options": ["oidc/github"]}, and the address books and
// accessible devices in the form of loopback::BookBackend::seed: "ab_settings", "books" (each with
// its "tags" and "peers"), "legacy", "device_groups" and "devices".

#include "loopback_api_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

QString devRandomText(int length, const char* alphabet) {
  const int size = int(qstrlen(alphabet));
  QString out;
  for (int i = 0; i < length; ++i) out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(size)]);
  return out;
}

// The values of secret fields and the bearer token become "***".
QString devMasked(QString text) {
  static const QRegularExpression fields(
      QStringLiteral(R"re("(password|secret|verificationCode|tfaCode|access_token)"\s*:\s*"[^"]*")re"));
  text.replace(fields, QStringLiteral(R"re("\1":"***")re"));
  return text;
}

void devPrint(const QString& line) {
  QTextStream out(stdout);
  out << line << Qt::endl;
}

// Without a seed file: demo's own book with two peers, and one device group of two devices.
const char* const kDevDefaultBooks = R"({
  "books": [{"guid": "personal-demo", "name": "My address book", "owner": "demo", "personal": true,
             "tags": [{"name": "office", "color": 4278219263}],
             "peers": [{"id": "900100200", "alias": "front desk", "hostname": "desk-1", "platform": "Windows",
                        "tags": ["office"]},
                       {"id": "900100201", "hostname": "build", "platform": "Linux", "tags": []}]}],
  "device_groups": [{"name": "lab"}],
  "devices": [{"id": "900100300", "user_name": "demo", "device_group_name": "lab",
               "info": {"os": "Windows / 10", "device_name": "lab-1", "username": "demo"}},
              {"id": "900100301", "user_name": "mail", "device_group_name": "lab",
               "info": {"os": "Ubuntu Linux", "device_name": "lab-2", "username": "mail"}}]
})";

bool devSeed(loopback::ApiServer& server, const QString& path) {
  loopback::AccountBackend& account = server.account();
  std::vector<loopback::SeedUser> users;
  QStringList options;
  if (path.isEmpty()) {
    server.books().seed(kDevDefaultBooks);
    users.push_back({QStringLiteral("demo"), QStringLiteral("Demo User"), QStringLiteral("demo@example.test"), {}, {}});
    users.push_back({QStringLiteral("mail"), QStringLiteral("Mail User"), QStringLiteral("mail@example.test"), {},
                     QStringLiteral("email")});
  } else {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "brisendesk-dev-api: cannot read %s\n", qPrintable(path));
      return false;
    }
    const QByteArray bytes = file.readAll();
    const auto seed = nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
    if (!seed.is_object() || !seed.contains("users") || !seed["users"].is_array()) {
      std::fprintf(stderr, "brisendesk-dev-api: %s is no object with a \"users\" list\n", qPrintable(path));
      return false;
    }
    auto text = [](const nlohmann::ordered_json& map, const char* key) {
      const auto it = map.find(key);
      return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    for (const auto& entry : seed["users"]) {
      if (!entry.is_object() || text(entry, "name").isEmpty()) continue;
      users.push_back({text(entry, "name"), text(entry, "display_name"), text(entry, "email"), {}, text(entry, "tfa")});
    }
    if (!server.books().seed(bytes)) {
      std::fprintf(stderr, "brisendesk-dev-api: the books or devices of %s are malformed\n", qPrintable(path));
      return false;
    }
    if (const auto it = seed.find("login_options"); it != seed.end() && it->is_array())
      for (const auto& option : *it)
        if (option.is_string()) options << QString::fromStdString(option.get<std::string>());
  }
  for (loopback::SeedUser& user : users) {
    user.password = devRandomText(12, "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    user.code = devRandomText(6, "0123456789");
    devPrint(QStringLiteral("user %1 password %2%3")
                 .arg(user.name, user.password,
                      user.tfa.isEmpty() ? QString() : QStringLiteral(" (second step: %1)").arg(user.tfa)));
    account.addUser(user);
  }
  account.setLoginOptions(options);
  return true;
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A local API server to log BrisenDesk in by hand."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("port"), QStringLiteral("The port on 127.0.0.1 (default 21114; 0: a free one)."),
                    QStringLiteral("port"), QStringLiteral("21114")});
  parser.addOption({QStringLiteral("seed"), QStringLiteral("A JSON file of users and login options."), QStringLiteral("file")});
  parser.addOption({QStringLiteral("release"), QStringLiteral("A file to serve as an update, with its SHA-256 and signature."),
                    QStringLiteral("file")});
  parser.process(application);
  bool ok = false;
  const uint port = parser.value(QStringLiteral("port")).toUInt(&ok);
  if (!ok || port > 65535) {
    std::fprintf(stderr, "brisendesk-dev-api: bad port\n");
    return 2;
  }
  loopback::ApiServer server{quint16(port)};
  if (!server.isListening()) {
    std::fprintf(stderr, "brisendesk-dev-api: cannot listen on 127.0.0.1:%u\n", port);
    return 1;
  }
  if (!devSeed(server, parser.value(QStringLiteral("seed")))) return 2;
  if (const QString release = parser.value(QStringLiteral("release")); !release.isEmpty()) {
    QFile file(release);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "brisendesk-dev-api: cannot read %s\n", qPrintable(release));
      return 2;
    }
    const QString path = QStringLiteral("/download/") + QFileInfo(release).fileName();
    server.addRelease(path, file.readAll());
    devPrint(QStringLiteral("update at %1 (its digest and signature at the same path + .sha256 and .sig)")
                 .arg(server.url(path)));
  }
  server.account().onCodeSent = [](const loopback::SeedUser& user, const QString& code) {
    devPrint(QStringLiteral("code for %1: %2").arg(user.name, code));
  };
  server.onRequest = [](const loopback::Request& request, int status) {
    devPrint(QStringLiteral("%1 %2%3 -> %4 %5")
                 .arg(QString::fromLatin1(request.method), request.path,
                      request.query.isEmpty() ? QString() : QStringLiteral("?") + request.query)
                 .arg(status)
                 .arg(devMasked(QString::fromUtf8(request.body))));
  };
  devPrint(QStringLiteral("listening on %1").arg(server.url(QString())));
  QString settings = QStringLiteral("{\"fixed-options\": {\"api-server\": \"%1\"}").arg(server.url(QString()));
  if (!parser.value(QStringLiteral("release")).isEmpty())
    settings += QStringLiteral(", \"update-hosts\": [\"127.0.0.1\"], \"update-public-key\": \"%1\"").arg(server.releasePublicKey());
  devPrint(QStringLiteral("build settings: ") + settings + QStringLiteral("}"));
  return application.exec();
}

/*
 * Turns a window's entry arguments into a LaunchPlan, and makes a copy of such arguments that can
 * be logged with passwords, tokens and keys masked. planLaunch tries the forms in a fixed order
 * and returns at the first that fits: a session window, the connection manager, the install
 * window, then the main window. Unreadable session arguments give an Invalid plan with its reason
 * instead of an exception. The masking half works on the raw arguments, so it does not depend on a
 * plan.
 */
#include "context/launch_plan.h"

#include "foundation/uri_links.h"
#include "foundation/json_text.h"

#include <nlohmann/json.hpp>

namespace {

const QString kMask = QStringLiteral("***");

// "password", "connToken", "access_token": any case.
bool isSecretKey(const std::string& key) {
  const QString lower = QString::fromStdString(key).toLower();
  return lower.contains(QLatin1String("password")) || lower.contains(QLatin1String("token"));
}

// Walks the value in place and recursively. A secret key's value is replaced whole, even when it
// is a number, list or object, so nothing nested under it is left to show.
void maskJson(nlohmann::ordered_json& j) {
  if (j.is_string()) { // a link, or a peer id with its key, in a map or a list
    j = maskedLinkOrId(QString::fromStdString(j.get<std::string>())).toStdString();
  } else if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      // A flag such as "isSharedPassword" tells nothing secret.
      if (isSecretKey(it.key()) && !it.value().is_null() && !it.value().is_boolean()) it.value() = kMask.toStdString();
      else maskJson(it.value());
    }
  } else if (j.is_array()) {
    for (auto& e : j) maskJson(e);
  }
}

} // namespace

QString appTypeOf(WindowType type) {
  switch (type) {
  case WindowType::RemoteDesktop: return QStringLiteral("remote");
  case WindowType::FileTransfer: return QStringLiteral("file transfer");
  case WindowType::ViewCamera: return QStringLiteral("view camera");
  case WindowType::PortForward: return QStringLiteral("port forward");
  case WindowType::Terminal: return QStringLiteral("terminal");
  default: return {};
  }
}

// The empty result for Main and Unknown is what planLaunch uses to tell an EmptySessionWindow from
// a SessionWindow.
static std::optional<DesktopType> desktopTypeOf(WindowType type) {
  switch (type) {
  case WindowType::RemoteDesktop: return DesktopType::remote;
  case WindowType::FileTransfer: return DesktopType::fileTransfer;
  case WindowType::ViewCamera: return DesktopType::viewCamera;
  case WindowType::PortForward: return DesktopType::portForward;
  case WindowType::Terminal: return DesktopType::terminal;
  default: return std::nullopt;
  }
}

const nlohmann::ordered_json& LaunchPlan::launchParams() const {
  // Static, so the returned reference stays valid for plans without params.
  static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
  return params ? *params : empty;
}

LaunchPlan planLaunch(const QStringList& args) {
  LaunchPlan plan;
  if (!args.isEmpty() && args.first() == QLatin1String("multi_window")) {
    if (args.size() < 3) {
      plan.kind = LaunchPlan::Kind::Invalid;
      plan.error = QStringLiteral("multi_window needs a window id and launch arguments");
      return plan;
    }
    bool ok = false;
    const int id = args[1].toInt(&ok);
    if (!ok) {
      plan.kind = LaunchPlan::Kind::Invalid;
      plan.error = QStringLiteral("bad window id: %1").arg(args[1]);
      return plan;
    }
    plan.windowId = id;
    const QString& text = args[2];
    nlohmann::ordered_json params = nlohmann::ordered_json::object();
    // An empty third argument counts as an empty object; other text must parse to a JSON object.
    if (!text.isEmpty()) {
      params = json_text::parseOrDiscarded(text);
      if (params.is_discarded() || !params.is_object()) {
        plan.kind = LaunchPlan::Kind::Invalid;
        plan.error = QStringLiteral("launch arguments are not a JSON object");
        return plan;
      }
    }
    // A missing "type" stays -1, which windowTypeFromInt turns into Unknown. So {"type": 2} gives
    // a FileTransfer session window, while {} and {"type": 9} both give an EmptySessionWindow.
    long long type = -1;
    if (auto it = params.find("type"); it != params.end()) {
      if (!it->is_number_integer()) {
        plan.kind = LaunchPlan::Kind::Invalid;
        plan.error = QStringLiteral("launch type is not an integer");
        return plan;
      }
      type = it->get<long long>();
    }
    // Replaces any "windowId" the launch JSON carried, so the params always agree with
    // plan.windowId. It has to come before the next line, which makes the object const.
    params["windowId"] = id;
    plan.params = std::make_shared<const nlohmann::ordered_json>(std::move(params));
    plan.windowType = windowTypeFromInt(type);
    plan.desktopType = desktopTypeOf(*plan.windowType);
    plan.appType = appTypeOf(*plan.windowType);
    plan.kind = plan.desktopType ? LaunchPlan::Kind::SessionWindow : LaunchPlan::Kind::EmptySessionWindow;
    return plan;
  }
  if (!args.isEmpty() && args.first() == QLatin1String("--cm")) {
    plan.kind = LaunchPlan::Kind::ConnectionManager;
    plan.desktopType = DesktopType::cm;
    plan.appType = QStringLiteral("cm");
    return plan;
  }
  // Unlike the two forms above, this flag counts at any position, so it is tested after them:
  // "--cm --install" is still a connection manager.
  if (args.contains(QStringLiteral("--install"))) {
    plan.kind = LaunchPlan::Kind::Install;
    plan.appType = QStringLiteral("main"); // the install window's stream and core run as "main"
    return plan;
  }
  plan.kind = LaunchPlan::Kind::Main;
  plan.desktopType = DesktopType::main;
  plan.windowType = WindowType::Main;
  plan.appType = QStringLiteral("main");
  return plan;
}

QString maskSecretsInJson(const QString& text) {
  auto j = json_text::parseOrDiscarded(text);
  if (j.is_discarded() || !(j.is_object() || j.is_array())) return text;
  maskJson(j);
  return json_text::dump(j);
}

QString maskedLaunchArguments(const QStringList& args) {
  QStringList shown;
  for (int i = 0; i < args.size(); ++i) {
    // The value after "--password" is tested first, so it is masked at any position. Index 2 is
    // where planLaunch reads the launch JSON.
    if (i > 0 && args[i - 1] == QLatin1String("--password")) shown << kMask;
    else if (i == 2 && args[0] == QLatin1String("multi_window")) shown << maskSecretsInJson(args[i]);
    else shown << maskedLinkOrId(args[i]); // a link or a peer id with its key
  }
  return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
}


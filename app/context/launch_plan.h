#pragma once
// What a window's entry arguments ask for: the window kind and, for a session window, its launch
// parameters.

#include "consts.h"

#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

struct LaunchPlan {
  enum class Kind {
    Main,
    ConnectionManager,
    Install,
    SessionWindow, // "multi_window" with a type from 1 to 5
    EmptySessionWindow, // "multi_window" with Main, Unknown or no type: nothing runs
    Invalid, // "multi_window" with arguments that cannot be read
  };
  Kind kind = Kind::Main;
  std::optional<int> windowId;
  std::optional<WindowType> windowType;
  std::optional<DesktopType> desktopType; // unset for the install window
  QString appType; // for the global event stream and the core's initialisation
  // The launch JSON with "windowId" added; an empty object for other windows. Held by pointer so
  // that the many sources that include this header do not compile the JSON library.
  std::shared_ptr<const nlohmann::ordered_json> params;
  // The launch JSON, or an empty object when there is none.
  const nlohmann::ordered_json& launchParams() const;
  QString error; // why an Invalid plan is invalid
};

LaunchPlan planLaunch(const QStringList& args);

// The app type of a session window kind: "remote", "file transfer", ...; empty for others.
QString appTypeOf(WindowType type);

// The arguments as they may be logged: the value after "--password" and the password and token
// values of a launch JSON are masked.
QString maskedLaunchArguments(const QStringList& args);
// A JSON text with every password or token value masked; the text itself when it is not JSON.
QString maskSecretsInJson(const QString& text);

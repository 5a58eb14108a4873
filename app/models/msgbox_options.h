#pragma once
// What a session message box may do beyond its type's buttons; the session model fills it, the
// message box reads it.

#include <QUuid>

#include <functional>
#include <optional>

class OverlayDialogManager;

struct MsgBoxOptions {
  std::function<void()> onSubmit = {}; // replaces OK's default action (closing the connection)
  // Offered as a Reconnect count-down button on "Connection Error" boxes with reconnectTimeout.
  std::function<void(OverlayDialogManager& dialogManager, QUuid sessionId, bool forceRelay)> reconnect = {};
  std::optional<int> reconnectTimeout = std::nullopt; // seconds
  std::optional<int> submitTimeout = std::nullopt; // seconds: OK counts down and then presses itself
};

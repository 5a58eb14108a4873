#pragma once
// What the session dialogs of a running session need of the session object (its FFI), as plain
// values the session fills in, so that the dialogs stand apart from it.

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class OverlayDialogManager;

struct SessionDialogTarget {
  QUuid sessionId;
  QString peerId;
  OverlayDialogManager* dialogManager = nullptr;
  // The session model's reconnect (manager, session id, force relay).
  std::function<void(OverlayDialogManager&, QUuid, bool forceRelay)> reconnect = {};
};

// The page of a tab gives its session: none when the page has no session object.
using SessionOfPage = std::function<std::optional<SessionDialogTarget>(QObject* page)>;

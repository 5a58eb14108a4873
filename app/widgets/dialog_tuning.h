#pragma once
// The two tuning dialogs of a remote-desktop session, opened from its toolbar: the custom image
// quality (a quality percentage and, where the peer takes it, a frame rate) and the trackpad scroll
// speed. Both show on the session's own dialog manager and change the session's settings in the
// core. They take what they use of the session as a TuningSession, so that they stand apart from it.

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppContext;
class OverlayDialogManager;

struct TuningSession {
  QUuid sessionId;
  QString peerId;
  OverlayDialogManager* dialogManager = nullptr;
  QString peerVersion; // the peer information's version
  // The input model's trackpad speed in percent, and its re-read of the speed from the core.
  std::function<int()> trackpadSpeedPercent = {};
  std::function<QCoro::Task<void>()> updateTrackpadSpeed = {};
};

QCoro::Task<void> customImageQualityDialog(AppContext& app, TuningSession session);
void trackpadSpeedDialog(AppContext& app, TuningSession session);

// A decimal integer from 10 to 1000, or none.
std::optional<int> validateTrackpadSpeed(const QString& text);

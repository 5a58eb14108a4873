#pragma once
// Two boxes of a connecting session that the session model asks for: the relay choice after a
// failed connection and the wait for the first image. The model hands over what the buttons do.

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>

class AppContext;
class OverlayDialogManager;

// Close, Retry and Connect via relay ("relay-hint2": relay last and green) under
// "<session id>-<type>"; Close and Esc close the tab. The text is translated already. Completes
// when the box closes; fails without an overlay.
QCoro::Task<void> showRelayHintDialog(AppContext& app, QUuid sessionId, QString type, QString title, QString text,
                                      OverlayDialogManager& dialogManager, std::function<void()> closeTab,
                                      std::function<void(OverlayDialogManager&, QUuid, bool forceRelay)> reconnect);

// The box under "<session id>-waiting-for-image" with a Cancel that closes the tab; not waited for.
void showConnectedWaitingForImage(AppContext& app, QUuid sessionId, const QString& type, const QString& title,
                                  const QString& text, OverlayDialogManager& dialogManager,
                                  std::function<void()> closeTab);

#pragma once
// The privacy-mode entries of a session's display menu and the peer's virtual displays. Privacy mode
// may come in several implementations on one peer; turning it on while another display than the
// first is shown is refused unless the peer lets the user switch displays in privacy mode.

#include "desktop/widgets/remote_toolbar_kit.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

class AppContext;
class FFI;
struct TToggleMenu; // widgets/toolbar.h

// The privacy-mode entries for the peer's privacy-mode state (the active implementation's key,
// empty while off). None has a shortcut action.
std::vector<TToggleMenu> toolbarPrivacyMode(const QString& privacyModeState, FFI& ffi);

// A Windows peer, installed, with one of the two virtual-display drivers.
bool showVirtualDisplayMenu(FFI& ffi);
// The virtual-display entries of the display menu; empty when it offers none. `onClick` runs after
// every request sent (may be empty). The entries follow the peer's privacy-mode state and are
// disabled while it is on.
std::vector<remote_toolbar::MenuEntry> getVirtualDisplayMenuChildren(FFI& ffi, const QString& id,
                                                                     std::function<void()> onClick = {});

// When privacy mode was last toggled from this window; an hour ago until it is.
QDateTime togglePrivacyModeTime(AppContext& app);
void setTogglePrivacyModeTime(AppContext& app, const QDateTime& at);
// Privacy mode was toggled from this window within the last three seconds: the dialogs the toggle
// brought up are to stay when the session's page rebuilds.
bool privacyModeToggledRecently(AppContext& app);

#pragma once
// The two session entries that a remote-desktop tab's menu shares with the session toolbar:
// "Insert Lock" and "Insert Ctrl + Alt + Del". Each sends its key sequence to the peer (not
// awaited), then runs the menu's close callback.

#include <QUuid>

#include <functional>
#include <memory>

class AppContext;
class MenuEntryBase;

namespace RemoteMenuEntry {

std::shared_ptr<MenuEntryBase> insertLock(AppContext& app, QUuid sessionId, std::function<void()> onClicked);
std::shared_ptr<MenuEntryBase> insertCtrlAltDel(AppContext& app, QUuid sessionId, std::function<void()> onClicked);

} // namespace RemoteMenuEntry

#pragma once
// The session message box (msgBox) and the pieces of every box's body. A box's buttons are chosen
// by words inside its type text, the small format that the core, the session model and the dialogs
// all speak:
//   "insecure-connection"  the whole box is the insecure-connection box (Continue / Disconnect)
//   "connecting", "success" (equal), "nook"             no OK
//   "error", "nocancel", "restarting" (equal)            no Cancel
//   "hasclose"                                           a Close button
//   "custom"                                             OK only closes the box, never the session
// Buttons, left to right: JumpLink, Reconnect, Close, Cancel, OK. Enter is OK and Esc is Cancel,
// when those are there.

#include "models/msgbox_options.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class AppContext;
class OverlayDialogManager;
class QLabel;

// Dismisses every dialog of the manager, then shows the box under msgBoxTag at once.
void msgBox(AppContext& app, QUuid sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options = {});
// "<session id>-<type>-<title>-<text>-<link>", the id in its UUID text form.
QString msgBoxTag(QUuid sessionId, const QString& type, const QString& title, const QString& text,
                  const QString& link);

// A general dialog: the translated title at 21, the content (at most 500 wide) and the buttons;
// Esc closes it. Shown under the manager's counter tag. Without an overlay the widgets are dropped.
void msgBoxCommon(AppContext& app, OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  const QList<QWidget*>& buttons);

// The body of a box: the type's icon beside the translated title (21) and the translated text.
QWidget* msgboxContent(AppContext& app, const QString& type, const QString& title, const QString& text);
// The body text's translation: "Failed...: ..." piece by piece at ": ", a first word ending in
// "_tip" on its own, else the whole text.
QString msgboxText(AppContext& app, const QString& text);
// Selectable text at 15 in which every web link is a blue, underlined, clickable span; a click opens
// the link without trailing ".,;!?".
QLabel* createDialogContent(const QString& text, QWidget* parent = nullptr);
// The link a click on a matched span opens: the match without trailing ".,;!?".
QString dialogLinkTarget(const QString& match);

enum class MsgboxIconKind { none, cancel, hourglass, checkCircle, adminSettings, info };
MsgboxIconKind msgboxIconKind(const QString& type);
QColor msgboxIconColor(const QString& type);
// A 50-pixel icon in the type's colour, or an empty placeholder when the type has none.
QWidget* msgboxIcon(const QString& type, QWidget* parent = nullptr);

/*
 * Builds the two menu entries that ask the engine bridge to lock a session's peer or to send it
 * Ctrl + Alt + Del. Both go through insertEntry(), which supplies the label, the padding and the
 * order of work on a click. The entries hold the application context weakly, so an entry may
 * outlive it.
 */
#include "desktop/widgets/remote_menu_entry.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "widgets/popup_menu.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <QLoggingCategory>
#include <QMargins>
#include <QPointer>

Q_LOGGING_CATEGORY(lcRemoteMenuEntry, "brisen.session.menu_entry")

namespace remote_menu_entry_detail {

const QMargins kInsertEntryPadding(8, 0, 5, 0);

std::shared_ptr<MenuEntryBase> insertEntry(AppContext& app, const QString& label, std::function<void()> send,
                                           std::function<void()> onClicked) {
  MenuEntryOptions options;
  options.dismissOnClicked = true;
  return std::make_shared<MenuEntryButton>(
      [context = QPointer<AppContext>(&app), label](const MenuTextStyle& style) -> QWidget* {
        // The label is translated when the menu asks for the widget, not when the entry is made;
        // without a context the untranslated text is shown.
        return new MenuText(context ? translate(*context, label) : label, style);
      },
      [send = std::move(send), onClicked = std::move(onClicked)] {
        // The sender only starts its task, so onClicked follows without waiting for the result. It
        // runs too when the sender returned early.
        send();
        if (onClicked) onClicked();
      },
      kInsertEntryPadding, options);
}

} // namespace remote_menu_entry_detail

namespace RemoteMenuEntry {

std::shared_ptr<MenuEntryBase> insertLock(AppContext& app, QUuid sessionId, std::function<void()> onClicked) {
  return remote_menu_entry_detail::insertEntry(
      app, QStringLiteral("Insert Lock"),
      [context = QPointer<AppContext>(&app), sessionId] {
        // Without a context or a bridge nothing is sent.
        if (!context || !context->platformFFI().hasBridge()) return;
        startDetached(context->platformFFI().ffiBind().sessionLockScreen(sessionId), lcRemoteMenuEntry(),
                      "sessionLockScreen");
      },
      std::move(onClicked));
}

std::shared_ptr<MenuEntryBase> insertCtrlAltDel(AppContext& app, QUuid sessionId, std::function<void()> onClicked) {
  return remote_menu_entry_detail::insertEntry(
      app, QStringLiteral("Insert Ctrl + Alt + Del"),
      [context = QPointer<AppContext>(&app), sessionId] {
        if (!context || !context->platformFFI().hasBridge()) return;
        startDetached(context->platformFFI().ffiBind().sessionCtrlAltDel(sessionId), lcRemoteMenuEntry(),
                      "sessionCtrlAltDel");
      },
      std::move(onClicked));
}

} // namespace RemoteMenuEntry

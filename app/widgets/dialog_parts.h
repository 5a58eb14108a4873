#pragma once
// The pieces the session dialogs are built from, shared by their sources.

#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "generated_bridge/detached_task.h"

#include <QColor>
#include <QList>
#include <QLoggingCategory>
#include <QRgb>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class AppContext;
class CustomAlertDialog;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcSessionDialogs)

namespace dialog_parts {

constexpr int kContentMaxWidth = 500;
constexpr QRgb kBlue = 0xFF2196F3;
constexpr QRgb kRed = 0xFFF44336;
inline constexpr const char* kAllowAskForNote = "allow-ask-for-note";

// A centred row: the icon and, 10 to its right, the title.
QWidget* iconTitle(AppContext& app, DialogIcon icon, QColor color, const QString& title, int iconSize = 24);
QLabel* plainTitle(AppContext& app, const QString& title);
// Left-aligned text at 16, at most 3 lines (the rest cut with an ellipsis), then a gap of 8.
QWidget* descriptionElement(const QString& text);
QLabel* errorLine(AppContext& app);
// A dense check box row, box first.
QCheckBox* checkboxRow(const QString& title, bool checked, std::function<void(bool)> onToggled);
QPushButton* button(AppContext& app, const QString& text, std::function<void()> action, bool outline = false,
                    std::optional<DialogIcon> icon = std::nullopt);
QWidget* column(const QList<QWidget*>& children, int spacing = 0);
// The usual frame: the title (none when null), the content, then "Cancel" (outlined) and "OK"; Enter
// submits and Esc cancels.
CustomAlertDialog* cancelOkFrame(AppContext& app, QWidget* title, QWidget* content, std::function<void()> submit,
                                 std::function<void()> cancel);

// Shows the dialog, logging a failure (no overlay) instead of throwing it at the caller.
template <class T> void showDetached(OverlayDialogManager& manager, DialogBuilder<T> builder, DialogShowOptions options = {}) {
  startDetached(manager.show<T>(std::move(builder), std::move(options)), lcSessionDialogs(), "showing a dialog");
}

void showLoggingIn(AppContext& app, OverlayDialogManager& manager);
// Waits for the task at most `limit`; false when the time ran out (the task goes on by itself).
QCoro::Task<bool> waitAtMost(QCoro::Task<void> task, std::chrono::milliseconds limit);

} // namespace dialog_parts

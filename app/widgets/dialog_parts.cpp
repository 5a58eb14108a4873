/*
 * Builds the pieces that session dialogs are put together from: titles, texts, check boxes,
 * buttons, an OK and Cancel frame, and the box shown while logging in. The builders return new
 * widgets without a parent, which the caller places in a layout or dialog that then owns them. A
 * separate helper waits for a task with a time limit: follow awaits the task and reports its end
 * through a TaskEnd object, which waitAtMost watches.
 */
#include "widgets/dialog_parts.h"
#include "widgets/dialog.h"

#include "models/connect.h"
#include "generated_bridge/detached_task.h"
#include "common/formatters.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/clipped_label.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_fields.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/msgbox.h"
#include "widgets/setting_widgets.h"
#include "models/desktop_tab_controller.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "utils/http_service.h"

#include <QCoreApplication>
#include <QRadioButton>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcSessionDialogs, "brisen.dialogs.session")

using nlohmann::ordered_json;

namespace {

// Signals once when a task it follows has ended, for waits with a time limit.
class TaskEnd : public QObject {
  Q_OBJECT
public:
  // Kept beside the signal because a signal sent before anyone listens is lost.
  bool ended = false;
  void end() {
    ended = true;
    emit done();
  }
signals:
  void done();
};

// Takes the task by value, so it lives in this coroutine's frame for as long as it runs. A task
// that fails with a std::exception counts as ended too: waitAtMost answers true, and the error
// goes only to the debug log.
QCoro::Task<void> follow(QCoro::Task<void> task, QPointer<TaskEnd> end) {
  try {
    co_await task;
  } catch (const std::exception& e) {
    qCDebug(lcSessionDialogs).noquote() << "a followed task failed:" << e.what();
  }
  // Null once waitAtMost has given up and its object was deleted.
  if (end) end->end();
}

} // namespace

namespace dialog_parts {


// A centred row: the icon and, 10 to its right, the title.
QWidget* iconTitle(AppContext& app, DialogIcon icon, QColor color, const QString& title, int iconSize) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addStretch(1);
  layout->addWidget(new DialogIconWidget(icon, std::move(color), iconSize));
  auto* label = new QLabel(translate(app, title));
  label->setObjectName(QStringLiteral("dialogTitle"));
  label->setFont(sized(label->font(), 21));
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

// Wraps long titles, unlike iconTitle, which keeps its label on one line.
QLabel* plainTitle(AppContext& app, const QString& title) {
  auto* label = new QLabel(translate(app, title));
  label->setObjectName(QStringLiteral("dialogTitle"));
  label->setFont(sized(label->font(), 21));
  label->setWordWrap(true);
  return label;
}

// Left-aligned text at 16, at most 3 lines (the rest cut with an ellipsis), then a gap of 8.
QWidget* descriptionElement(const QString& text) {
  auto* label = new ClippedLabel(text, 3);
  label->setObjectName(QStringLiteral("descriptionTip"));
  label->setFont(sized(label->font(), 16));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setContentsMargins(0, 0, 0, 8);
  return label;
}

QLabel* errorLine(AppContext& app) {
  auto* label = plainLabel(); // the core's and the server's error texts
  label->setObjectName(QStringLiteral("loginError"));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setFont(sized(label->font(), 12));
  label->setAlignment(Qt::AlignLeft);
  label->setContentsMargins(12, 0, 0, 2);
  // The colour is read once, so a label made under one theme keeps that theme's error colour.
  label->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).colorScheme.error.name()));
  // Hidden until there is an error to show, so it takes no room in the layout.
  label->hide();
  return label;
}

// A dense check box row, box first.
QCheckBox* checkboxRow(const QString& title, bool checked, std::function<void(bool)> onToggled) {
  auto* box = new QCheckBox(title);
  // Set before connecting, so the initial state does not call onToggled.
  box->setChecked(checked);
  QObject::connect(box, &QCheckBox::toggled, box, std::move(onToggled));
  return box;
}

QPushButton* button(AppContext& app, const QString& text, std::function<void()> action, bool outline,
                    std::optional<DialogIcon> icon) {
  DialogButtonOptions options;
  options.isOutline = outline;
  if (icon) {
    const ThemeData theme = MyTheme::of(app);
    // The icon is painted for the button's background: primary on an outlined button, onPrimary on
    // a filled one.
    options.icon = dialogIcon(*icon, outline ? theme.colorScheme.primary : theme.colorScheme.onPrimary, 18);
  }
  return dialogButton(app, text, std::move(action), options);
}

CustomAlertDialog* cancelOkFrame(AppContext& app, QWidget* title, QWidget* content, std::function<void()> submit,
                                 std::function<void()> cancel) {
  // Button and frame share the same callbacks, so both ways of submitting or cancelling do the
  // same.
  return new CustomAlertDialog(app, {.title = title,
                                     .content = content,
                                     .actions = QList<QWidget*>{button(app, QStringLiteral("Cancel"), cancel, true),
                                                                button(app, QStringLiteral("OK"), submit)},
                                     .contentMaxWidth = kContentMaxWidth,
                                     .onSubmit = submit,
                                     .onCancel = cancel});
}

QWidget* column(const QList<QWidget*>& children, int spacing) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  // Null children are skipped, so a caller can pass nullptr for a row it doesn't need.
  for (QWidget* child : children)
    if (child) layout->addWidget(child);
  return box;
}

void showLoggingIn(AppContext& app, OverlayDialogManager& manager) {
  const QPointer<AppContext> appRef(&app);
  // Cancel first dismisses every dialog of the manager, then closes the connection, unless the
  // context has gone by then.
  manager.showLoading(QStringLiteral("Logging in..."), [appRef] {
    if (appRef) closeConnection(*appRef);
  });
}

// Waits for the task at most `limit`; false when the time ran out (the task goes on by itself).
QCoro::Task<bool> waitAtMost(QCoro::Task<void> task, std::chrono::milliseconds limit) {
  auto* end = new TaskEnd;
  const QPointer<TaskEnd> endRef(end);
  // Starts at once and runs up to the first real suspension; dropping the returned task does not
  // stop it.
  follow(std::move(task), endRef);
  // A task that finished without suspending has already sent done; waiting for it now would last
  // the full limit and wrongly answer false.
  bool inTime = end->ended;
  // An empty optional means the limit passed. With a limit of 500 ms and a task of 800 ms this
  // answers false at 500, and the task's end at 800 finds no TaskEnd to notify.
  if (!inTime) inTime = (co_await qCoro(end, &TaskEnd::done, limit)).has_value();
  end->deleteLater();
  co_return inTime;
}

} // namespace dialog_parts

#include "dialog_parts.moc"

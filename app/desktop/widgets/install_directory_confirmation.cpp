/*
 * Decides whether installing into a chosen folder needs the user's consent, and asks for it. One
 * check, needsDirectoryWarning, serves both the modal route through confirmInstallDirectory and
 * the inline InstallDirectoryWarning label. A folder that cannot be read travels as a
 * DirectoryInspectionError, which both routes turn into text for the user. The page or context may
 * go away during an await, so they test a QPointer or `mounted` before showing the outcome.
 */
#include "desktop/widgets/install_directory_confirmation.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_manager.h"
#include "context/app_context.h"
#include "foundation/path_util.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QFile>
#include <QLoggingCategory>

#include <filesystem>
#include <system_error>

Q_LOGGING_CATEGORY(lcInstallDirectory, "brisen.install.directory")

namespace {

constexpr QRgb kDarkOrange = 0xFFFF8C00;

// This computer's rules: cleaned, and on POSIX letter case counts.
bool samePlatformPath(const QString& a, const QString& b) {
  // Both sides are cleaned by the same rules before the comparison, so only real differences
  // count. "/opt/App" and "/opt/app" are two folders on POSIX, while paths differing only in case
  // are one on Windows.
  const QString left = PathUtil::normalize(a, PathUtil::kLocalIsWindows);
  const QString right = PathUtil::normalize(b, PathUtil::kLocalIsWindows);
  return PathUtil::kLocalIsWindows ? left.compare(right, Qt::CaseInsensitive) == 0 : left == right;
}

bool folderHoldsEntries(const QString& path) {
  namespace fs = std::filesystem;
  const fs::path folder(QFile::encodeName(path).toStdString());
  // The error_code overloads keep filesystem failures from throwing their own type; callers catch
  // DirectoryInspectionError only.
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // A path that does not exist is an ordinary answer, not a failure, so these two codes fall
  // through to the exists test below and give false.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    throw DirectoryInspectionError(QString::fromLocal8Bit(error.message().c_str()).toStdString());
  if (!fs::exists(status)) return false;
  // A file in the folder's place is listed as one, which fails: the installation cannot go there.
  const fs::directory_iterator entries(folder, error);
  if (error) throw DirectoryInspectionError(error.message() + ": " + path.toStdString());
  // Comparing the first position with the end iterator is enough: one entry decides, and the rest
  // of the folder is never listed. The iterator skips "." and "..", so an empty folder gives
  // false.
  return entries != fs::directory_iterator();
}

} // namespace

QCoro::Task<bool> needsDirectoryWarning(AppContext& app, QString path) {
  TavrisolImpl& bridge = core(app);
  // Reinstalling over the current installation is what the user asked for.
  if (bridge.mainIsInstalled() && samePlatformPath(path, bridge.installInstallPath())) co_return false;
  co_return folderHoldsEntries(path);
}

QCoro::Task<bool> confirmInstallDirectory(AppContext& app, QString path, std::function<bool()> mounted) {
  const QPointer<AppContext> context(&app);
  bool needed = false;
  // The message is carried out of the handler in this variable because C++ does not allow co_await
  // inside a catch block.
  QString failure;
  try {
    needed = co_await needsDirectoryWarning(app, path);
  } catch (const DirectoryInspectionError& e) {
    failure = QString::fromStdString(e.what());
  }
  if (!failure.isEmpty()) {
    qCWarning(lcInstallDirectory).noquote() << "Failed to inspect installation directory:" << failure;
    if (context && mounted()) co_await showDirectoryDialog(*context, failure, true);
    co_return false;
  }
  // Checked again after the await: with the page gone there is nobody to ask, and the answer is
  // false even for a folder that needs no warning.
  if (!context || !mounted()) co_return false;
  if (!needed) co_return true;
  co_return co_await showDirectoryDialog(
      *context, translate(*context, QStringLiteral("install-directory-not-empty-tip")) + u'\n' + path);
}

QCoro::Task<bool> showDirectoryDialog(AppContext& app, QString message, bool isError) {
  // The builder makes the dialog's content when the manager shows it. Each button and the cancel
  // handler holds its own copy of `close`, and the value passed to it becomes the dialog's answer.
  DialogBuilder<bool> builder = [&app, message, isError](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("directoryMessage"));
    // Plain text, since the message contains a path or system error whose characters must not be
    // read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QList<QWidget*> actions;
    if (isError) {
      actions << dialogButton(app, QStringLiteral("OK"), [close] { close(false); });
    } else {
      actions << dialogButton(app, QStringLiteral("Cancel"), [close] { close(false); }, {.isOutline = true});
      actions << dialogButton(app, QStringLiteral("Continue"), [close] { close(true); });
    }
    auto* title = new QLabel(translate(app, isError ? QStringLiteral("Error") : QStringLiteral("Warning")));
    title->setFont(sized(title->font(), 21));
    auto* frame = new CustomAlertDialog(app, {.title = title,
                                              .content = text,
                                              .actions = actions,
                                              .onCancel = [close] { close(false); }});
    frame->setObjectName(isError ? QStringLiteral("directoryError") : QStringLiteral("directoryWarning"));
    return frame;
  };
  const std::optional<bool> answer = co_await windowDialogManager(app).show<bool>(std::move(builder));
  // A dialog that ends without a value counts as a refusal.
  co_return answer.value_or(false);
}

InstallDirectoryWarning::InstallDirectoryWarning(AppContext& app, QString path, QWidget* parent)
    : QLabel(parent) {
  setObjectName(QStringLiteral("installDirectoryWarning"));
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setContentsMargins(0, 8, 0, 8);
  // Hidden until the check has text to show, so the line takes no room in the layout meanwhile.
  hide();
  // Asked once, for this path: a new path makes a new line.
  startDetached(
      [](QPointer<InstallDirectoryWarning> self, QPointer<AppContext> app, QString path) -> QCoro::Task<void> {
        QString text;
        QColor colour = QColor::fromRgba(kDarkOrange);
        try {
          if (co_await needsDirectoryWarning(*app, path)) text = translate(*app, QStringLiteral("install-directory-not-empty-tip"));
        } catch (const DirectoryInspectionError& e) {
          if (!app) co_return;
          text = translate(*app, QStringLiteral("Error")) + QStringLiteral(": ") + QString::fromStdString(e.what());
          colour = MyTheme::of(*app).colorScheme.error;
        }
        // The label may have been destroyed while the check ran; empty text means no warning is
        // needed and the line stays hidden.
        if (!self || text.isEmpty()) co_return;
        self->setText(text);
        // name() gives the colour as #rrggbb, so kDarkOrange becomes #ff8c00.
        self->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        self->show();
      }(this, &app, std::move(path)),
      lcInstallDirectory(), "checking the installation folder");
}

#include "moc_install_directory_confirmation.cpp"

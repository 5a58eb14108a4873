#pragma once
// Every dialog is shown through an OverlayDialogManager: a small stack of modal dialogs laid over a
// window (or over one session page), each known by a text tag, each with a task that completes when
// the dialog closes. A session owns one manager; the window's own manager serves the main window,
// the connection manager and the settings (windowDialogManager).

#include "foundation/rx.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <any>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class OverlayDialogManager;

// Holds the overlay that dialogs go into: the widget it is attached to, else the window's root
// (its top-level widget); none when the window has no view.
class OverlayKeyState {
public:
  explicit OverlayKeyState(AppContext& app);
  virtual ~OverlayKeyState();

  void attach(QWidget* overlay);
  virtual QWidget* state() const;

private:
  AppContext& m_app;
  QPointer<QWidget> m_overlay;
};

// One shown dialog: its overlay entry and its one-shot result (an empty std::any is "none").
class Dialog : public std::enable_shared_from_this<Dialog> {
public:
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  QWidget* entry() const { return m_entry; }

  // Completes the result once (later calls keep the first) and always takes the entry off its
  // overlay. The waiting task resumes on a later turn of the event loop, after the caller returned.
  void complete(std::any result = {});

private:
  friend class OverlayDialogManager;
  friend struct DialogResultAwaiter;
  void removeEntry();
  void resumeWaiter();

  QPointer<QWidget> m_entry;
  QPointer<OverlayDialogManager> m_manager; // whose event loop turn resumes the waiter
  bool m_completed = false;
  std::any m_result;
  std::exception_ptr m_failure; // WindowEndedSignal when the manager ends first
  std::coroutine_handle<> m_waiter;
};

struct DialogResultAwaiter {
  std::shared_ptr<Dialog> dialog;
  bool await_ready() const noexcept { return dialog->m_completed || dialog->m_failure; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { dialog->m_waiter = handle; }
  std::any await_resume() {
    if (dialog->m_failure) std::rethrow_exception(dialog->m_failure);
    return dialog->m_result;
  }
};

// Runs a change and builds the dialog again (its frame forgets a Tab press, see CustomAlertDialog).
using DialogSetState = std::function<void(const std::function<void()>& change)>;
template <class T> using DialogClose = std::function<void(std::optional<T> result)>;
// Called once with the rebuild callback, the dialog's close callback and the overlay entry the
// dialog goes into; answers the dialog's widget (as a rule a CustomAlertDialog).
template <class T>
using DialogBuilder = std::function<QWidget*(DialogSetState setState, DialogClose<T> close, QWidget* context)>;

struct DialogShowOptions {
  std::optional<QString> tag = std::nullopt; // none: the manager's counter
  bool clickMaskDismiss = false; // a click on the dimmed area closes the dialog
  bool backDismiss = false; // the platform's back action closes the dialog
};

// The layer of one dialog: the dimmed area over the whole overlay, with the dialog centred on it.
// It takes every click, so nothing below can be used while the dialog is up.
class DialogOverlayEntry : public QWidget {
  Q_OBJECT
public:
  DialogOverlayEntry(QWidget* overlay, std::function<QColor()> barrierColor, std::function<void()> onMaskClick);

  void setDialog(QWidget* dialog);
  QColor barrierColor() const { return m_barrierColor ? m_barrierColor() : QColor(); }
  // Runs the change and lets the dialog's frames know that they were built again.
  void rebuild(const std::function<void()>& change);
  // Gives the keyboard to the dialog (its frame picks the focus within).
  void focusDialog();
  // What had the keys when the first of the overlay's dialogs came up: they go back there when the
  // last one goes.
  QWidget* focusBefore() const { return m_focusBefore; }

signals:
  void rebuilt();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  void place();
  void keepOverTheOverlay();

  QPointer<QWidget> m_dialog;
  QPointer<QWidget> m_focusBefore;
  std::function<QColor()> m_barrierColor;
  std::function<void()> m_onMaskClick;
  bool m_pressedOnMask = false;
};

class OverlayDialogManager : public QObject {
  Q_OBJECT
public:
  static constexpr const char* kNoOverlayError =
      "[OverlayDialogManager] Failed to show dialog, _overlayState is null, call [setOverlayState] first";

  explicit OverlayDialogManager(AppContext& app, QObject* parent = nullptr);
  // Dialogs still open are taken off their overlay; tasks still waiting end with WindowEndedSignal.
  ~OverlayDialogManager() override;

  // Shows the dialog on top of the overlay; the task answers the close callback's result, or none
  // when the dialog was dismissed. Without an overlay the task fails with kNoOverlayError and
  // nothing changes. A tag that is open already names the new dialog from now on; the older one
  // stays up until its own buttons close it.
  template <class T = bool>
  QCoro::Task<std::optional<T>> show(DialogBuilder<T> builder, DialogShowOptions options = {});

  // A box with a spinner, the text and "Cancel", under the counter's next tag (answered, for
  // dismissByTag). Cancel, or Esc, closes every dialog of the manager, then runs onCancel.
  QString showLoading(const QString& text, std::function<void()> onCancel = {});

  void dismissByTag(const QString& tag);
  void dismissAll();
  bool existing(const QString& tag) const;
  QStringList tags() const; // in the order they were first shown

  void setOverlayState(std::shared_ptr<OverlayKeyState> state);
  OverlayKeyState& overlayState() const { return *m_keyState; }

  // Whether the mobile-actions bar of a session is shown (the local UI option "showMobileActions").
  Rx<bool>& mobileActionsVisible() { return m_mobileActionsVisible; }
  void setMobileActionsOverlayVisible(bool visible, bool store = true);
  void loadMobileActionsOverlayVisible();
  // Takes the bar's entry off its overlay, when the manager was given one, and hides the bar.
  void hideMobileActionsOverlay(bool store = true);
  void setMobileActionsOverlayEntry(QWidget* entry) { m_mobileActionsEntry = entry; }

private:
  using ErasedClose = std::function<void(std::any)>;
  using ErasedBuilder = std::function<QWidget*(DialogSetState, ErasedClose, QWidget*)>;
  struct BackHandler {
    QString name;
    std::weak_ptr<Dialog> dialog;
    bool backDismiss = false;
  };

  // Steps of show up to returning the future; throws std::runtime_error(kNoOverlayError).
  std::shared_ptr<Dialog> insert(ErasedBuilder builder, const DialogShowOptions& options);
  void closeDialog(const std::shared_ptr<Dialog>& dialog, std::any result);
  void completeLogged(Dialog& dialog, std::any result);
  void removeBackHandler(const std::shared_ptr<Dialog>& dialog);
  // The newest dialog still up in the overlay takes the keys; with none left, `before` takes them
  // back.
  void focusTopDialog(QWidget* overlay, QWidget* before = nullptr);
  QString nextCounterTag() { return QString::number(m_tagCounter++); }

  AppContext& m_app;
  std::shared_ptr<OverlayKeyState> m_keyState;
  // Tag to dialog, in the order the tags were first shown.
  std::vector<std::pair<QString, std::shared_ptr<Dialog>>> m_dialogs;
  std::vector<std::weak_ptr<Dialog>> m_everShown; // for the end: open or orphaned dialogs, waiters
  std::vector<BackHandler> m_backHandlers;
  int m_tagCounter = 0;
  Rx<bool> m_mobileActionsVisible{true};
  QPointer<QWidget> m_mobileActionsEntry;

  // The platform's back action (none on this platform's windows; a session page may route one
  // here): the newest dialog's handler takes it, closing the dialog when it was shown with
  // backDismiss. Answers whether a dialog took it.
  bool handleBackAction();
  int tagCounter() const { return m_tagCounter; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool handleBackAction(OverlayDialogManager& self) { return self.handleBackAction(); }
    static int tagCounter(const OverlayDialogManager& self) { return self.tagCounter(); }
  };
};

// The manager that serves the window itself, made on first use and kept in the window's
// dependency container.
OverlayDialogManager& windowDialogManager(AppContext& app);

template <class T>
QCoro::Task<std::optional<T>> OverlayDialogManager::show(DialogBuilder<T> builder, DialogShowOptions options) {
  // Runs at once (QCoro tasks start eagerly): the dialog is up when show returns; a failure is
  // kept for whoever awaits the task.
  std::shared_ptr<Dialog> dialog = insert(
      [builder = std::move(builder)](DialogSetState setState, ErasedClose close, QWidget* context) {
        DialogClose<T> typedClose = [close = std::move(close)](std::optional<T> result) {
          close(result ? std::any(std::move(*result)) : std::any());
        };
        return builder(std::move(setState), std::move(typedClose), context);
      },
      options);
  // A named awaiter: GCC 12 destroys a temporary awaiter in a co_await expression twice.
  DialogResultAwaiter awaiter{std::move(dialog)};
  std::any result = co_await awaiter;
  if (!result.has_value()) co_return std::nullopt;
  co_return std::any_cast<T>(std::move(result));
}

/*
 * Shows modal dialogs as layers laid over a window and follows each from show to close. insert
 * finds the overlay, records the dialog under its tag, has the caller's builder make the widget
 * inside a new entry and registers it for the back action. Closing runs through completeLogged,
 * which settles the result, takes the layer away and passes the keyboard on. The waiting task
 * resumes only on a later turn of the event loop. m_dialogs shares ownership of a dialog while its
 * tag names it; the other lists hold weak references. An overlay must exist before a dialog is
 * shown.
 */
#include "widgets/dialog_manager.h"

#include "generated_bridge/detached_task.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/progress_indicator.h"
#include "generated_bridge/tavrisol_impl.h"
#include "generated_bridge/window_ended_signal.h"
#include "context/app_context.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcDialogs, "brisen.shell.dialogs")

// ---- OverlayKeyState ----

OverlayKeyState::OverlayKeyState(AppContext& app) : m_app(app) {}
OverlayKeyState::~OverlayKeyState() = default;

// A null or since destroyed overlay counts as none, and state() falls back to the window of the
// engine's view.
void OverlayKeyState::attach(QWidget* overlay) { m_overlay = overlay; }

QWidget* OverlayKeyState::state() const {
  if (m_overlay) return m_overlay;
  uiengine::EngineView* view = m_app.engine().view();
  return view ? view->window() : nullptr;
}

// ---- Dialog ----

void Dialog::complete(std::any result) {
  // The first result wins; a second call only makes sure that the layer is gone. With no waiter
  // yet the result just stays here, and await_ready lets the task go on without suspending.
  if (!m_completed) {
    m_completed = true;
    m_result = std::move(result);
    // The waiter goes on after the closing code has returned, as a completed future's listeners do.
    if (m_manager && m_waiter) {
      // The lambda shares ownership, so the dialog outlives the wait for its turn. If the manager
      // ends first, Qt drops the queued call, and the manager's destructor resumes the waiter with
      // WindowEndedSignal.
      QMetaObject::invokeMethod(
          m_manager.data(), [self = shared_from_this()] { self->resumeWaiter(); }, Qt::QueuedConnection);
    }
  }
  removeEntry();
}

void Dialog::resumeWaiter() {
  // The handle is cleared before resuming, so a second call finds nothing; resuming the same
  // suspension twice would be undefined.
  if (auto waiting = std::exchange(m_waiter, {})) waiting.resume();
}

void Dialog::removeEntry() {
  if (!m_entry) return;
  QWidget* entry = m_entry;
  // Cleared before hiding: the widget lives on until deleteLater runs, but a nested or repeated
  // call must already see the dialog as having no layer.
  m_entry = nullptr;
  entry->hide();
  // Later: the close may come from a button inside the entry, whose click is still running.
  entry->deleteLater();
}

// ---- DialogOverlayEntry ----

DialogOverlayEntry::DialogOverlayEntry(QWidget* overlay, std::function<QColor()> barrierColor,
                                       std::function<void()> onMaskClick)
    : QWidget(overlay), m_barrierColor(std::move(barrierColor)), m_onMaskClick(std::move(onMaskClick)) {
  setObjectName(QStringLiteral("dialogOverlayEntry"));
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  overlay->installEventFilter(this);
  setGeometry(overlay->rect());
  // A dialog shown over another hands on what the older one will give the keys back to.
  QWidget* focus = overlay->window()->focusWidget();
  // Walks up from the focused widget to see whether it lies in another entry. Say field F has the
  // keys when dialog A opens, and B opens over A: B takes F from A instead of a button inside A,
  // which would be gone once A closes.
  for (QWidget* at = focus; at; at = at->parentWidget()) {
    if (auto* older = qobject_cast<DialogOverlayEntry*>(at)) {
      focus = older->focusBefore();
      break;
    }
  }
  m_focusBefore = focus;
}

// Expected once the entry exists; the entry becomes the dialog's parent and deletes it along with
// itself. setParent hides a widget, hence the show() after it.
void DialogOverlayEntry::setDialog(QWidget* dialog) {
  if (m_dialog) m_dialog->removeEventFilter(this);
  m_dialog = dialog;
  if (!dialog) return;
  dialog->setParent(this);
  dialog->installEventFilter(this); // its size changes re-centre it
  dialog->show();
  place();
}

// The builder isn't run again: the change alters the widgets in place, and then every alert frame
// below the entry is told, however deeply it is nested.
void DialogOverlayEntry::rebuild(const std::function<void()>& change) {
  if (change) change();
  for (CustomAlertDialog* frame : findChildren<CustomAlertDialog*>()) frame->rebuilt();
  emit rebuilt();
}

// The dialog may be an alert frame itself or wrap one. Either way the frame's rebuilt() settles
// the focus; a plain widget takes it directly.
void DialogOverlayEntry::focusDialog() {
  if (!m_dialog) return;
  auto* frame = qobject_cast<CustomAlertDialog*>(m_dialog.data());
  if (!frame) frame = m_dialog->findChild<CustomAlertDialog*>();
  if (frame) {
    frame->rebuilt();
    return;
  }
  m_dialog->setFocus(Qt::OtherFocusReason);
}

bool DialogOverlayEntry::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    // The entry is in no layout, so it has to follow the overlay's size by hand. The dialog's
    // limits derive from that size, so it is placed again too.
    setGeometry(parentWidget()->rect());
    place();
  } else if (watched == m_dialog && event->type() == QEvent::LayoutRequest) {
    place();
  } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
    // A page may make its layers after a box went up over it: they go under the boxes, which would
    // otherwise show through them and lose their clicks. Whatever raises itself later (a toast) still
    // lies on top.
    const QObject* child = static_cast<QChildEvent*>(event)->child();
    // ChildAdded can arrive while the child's constructor is still running, so nothing beyond
    // isWidgetType is asked of it. raise() merely reorders siblings and adds no child, so this
    // does not set itself off again.
    if (child->isWidgetType() && child != this) keepOverTheOverlay();
  }
  return QWidget::eventFilter(watched, event);
}

void DialogOverlayEntry::keepOverTheOverlay() {
  // Every entry of the overlay hears the same event: the first one lifts them all, in their order.
  QList<DialogOverlayEntry*> entries;
  for (QObject* sibling : parentWidget()->children())
    if (auto* entry = qobject_cast<DialogOverlayEntry*>(sibling)) entries << entry;
  if (entries.isEmpty() || entries.first() != this) return;
  // children() lists siblings from bottom to top, so raising A and then B leaves B above A, as
  // before.
  for (DialogOverlayEntry* entry : entries) entry->raise();
}

// Sizes and centres the dialog. On an 800x600 entry the room is 720x552: a hint 200 wide gives
// 280, one of 900 gives 720. The room beats the minimum, so an entry 300 wide gives 220. Below 80
// wide the room turns negative and the width becomes 0.
void DialogOverlayEntry::place() {
  if (!m_dialog) return;
  // Material's dialog: 40 from the sides, 24 from top and bottom, at least 280 wide.
  const QRect room = rect().adjusted(40, 24, -40, -24);
  const QSize hint = m_dialog->sizeHint();
  const int width = std::max(0, std::min(std::max(hint.width(), 280), room.width()));
  int height = m_dialog->hasHeightForWidth() ? m_dialog->heightForWidth(width) : hint.height();
  // heightForWidth answers -1 when it has no height to offer; the size hint then decides.
  if (height < 0) height = hint.height();
  height = std::max(0, std::min(height, room.height()));
  QRect at(0, 0, width, height);
  at.moveCenter(rect().center());
  m_dialog->setGeometry(at);
}

void DialogOverlayEntry::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is asked for on each paint, so a theme change shows at the next repaint without
  // rebuilding the entry.
  painter.fillRect(rect(), barrierColor());
}

void DialogOverlayEntry::mousePressEvent(QMouseEvent* event) {
  // The press is remembered because a click on the mask needs both ends there: selecting text in
  // the dialog and letting go outside must not close it. Without a dialog the whole entry counts
  // as mask.
  m_pressedOnMask = !(m_dialog && m_dialog->geometry().contains(event->position().toPoint()));
  event->accept();
}

void DialogOverlayEntry::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // A release inside the dialog (text or padding that did not take it) never closes it.
  const bool inside = m_dialog && m_dialog->geometry().contains(event->position().toPoint());
  const bool onMask = m_pressedOnMask && !inside;
  m_pressedOnMask = false;
  if (onMask && m_onMaskClick) {
    const auto onMaskClick = m_onMaskClick; // may end this entry
    onMaskClick();
  }
}

// An ignored wheel event would travel up to the overlay and scroll the page below.
void DialogOverlayEntry::wheelEvent(QWheelEvent* event) { event->accept(); }

// ---- OverlayDialogManager ----

OverlayDialogManager::OverlayDialogManager(AppContext& app, QObject* parent)
    : QObject(parent), m_app(app), m_keyState(std::make_shared<OverlayKeyState>(app)) {}

// Goes by m_everShown, since that also reaches dialogs whose tag was reused and closed ones whose
// task has not resumed yet. The strong references in `alive` keep each dialog valid while its
// resumed task lets go of its own.
OverlayDialogManager::~OverlayDialogManager() {
  m_dialogs.clear();
  m_backHandlers.clear();
  std::vector<std::shared_ptr<Dialog>> alive;
  for (const auto& weak : m_everShown)
    if (auto dialog = weak.lock()) alive.push_back(dialog);
  for (const auto& dialog : alive) {
    // Cut loose first, so that a late complete() queues nothing on a manager that is ending. Every
    // layer is down before the second loop lets any waiting code run.
    dialog->m_manager = nullptr;
    dialog->removeEntry();
  }
  // Whoever still waits unwinds now rather than staying suspended for good.
  for (const auto& dialog : alive) {
    if (!dialog->m_waiter) continue;
    dialog->m_failure = std::make_exception_ptr(WindowEndedSignal());
    dialog->resumeWaiter();
  }
}

// The overlay is checked before a counter tag is taken or a list touched, so a failed show leaves
// the manager as it was.
std::shared_ptr<Dialog> OverlayDialogManager::insert(ErasedBuilder builder, const DialogShowOptions& options) {
  QWidget* overlay = m_keyState->state();
  if (!overlay) throw std::runtime_error(kNoOverlayError);
  const QString tag = options.tag ? *options.tag : nextCounterTag();

  auto dialog = std::make_shared<Dialog>();
  dialog->m_manager = this;
  // A tag that is open already keeps its place and now names the new dialog.
  const auto at = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&tag](const auto& e) { return e.first == tag; });
  // With tags a and b open, showing a again keeps the order a, b. The older dialog leaves the list
  // but stays alive through the awaiter of its own task.
  if (at != m_dialogs.end()) at->second = dialog;
  else m_dialogs.emplace_back(tag, dialog);
  std::erase_if(m_everShown, [](const auto& weak) { return weak.expired(); });
  m_everShown.push_back(dialog);

  const QPointer<OverlayDialogManager> self(this);
  const std::weak_ptr<Dialog> weak = dialog;
  // Holds manager and dialog weakly: widgets may keep this callback after either has gone, and
  // calling it then does nothing.
  const auto close = [self, weak](std::any result) {
    auto dialog = weak.lock();
    if (!self || !dialog) return;
    self->closeDialog(dialog, std::move(result));
  };
  const QPointer<AppContext> app(&m_app);
  auto barrier = [app]() -> QColor {
    // Black at 12 % under a light theme, at 45 % under a dark one.
    const bool dark = app && MyTheme::of(*app).brightness == Brightness::dark;
    return QColor::fromRgba(theme_colors::withPercent(theme_colors::black, dark ? 45 : 12));
  };
  auto onMaskClick = [close, mask = options.clickMaskDismiss] {
    if (mask) close(std::any());
  };
  auto* entry = new DialogOverlayEntry(overlay, std::move(barrier), std::move(onMaskClick));
  const QPointer<DialogOverlayEntry> entryRef(entry);
  // Once the entry is gone the change still runs; there is just no frame left to tell.
  DialogSetState setState = [entryRef](const std::function<void()>& change) {
    if (entryRef) entryRef->rebuild(change);
    else if (change) change();
  };
  QWidget* built = nullptr;
  try {
    built = builder(std::move(setState), close, entry);
  } catch (...) {
    // Deleting the entry also deletes whatever the builder had already parented to it. The error
    // goes on to whoever awaits show.
    delete entry;
    const auto mine = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&](const auto& e) { return e.second == dialog; });
    if (mine != m_dialogs.end()) m_dialogs.erase(mine);
    throw;
  }
  if (dialog->m_completed) { // closed while it was being built
    // complete() found no layer to remove, as m_entry is set only further down. The widget goes
    // before the entry: it may have no parent, and if the entry is its parent, deleting it first
    // detaches it, so it isn't deleted twice.
    delete built;
    delete entry;
    return dialog;
  }
  entry->setDialog(built);
  entry->show();
  entry->raise(); // a newer dialog covers the older ones
  dialog->m_entry = entry;
  entry->focusDialog();

  // Pushed in the order shown, so the last handler belongs to the newest dialog.
  m_backHandlers.push_back({tag, dialog, options.backDismiss});
  return dialog;
}

void OverlayDialogManager::completeLogged(Dialog& dialog, std::any result) {
  // Read before complete(), which clears the dialog's entry; afterwards neither the overlay nor
  // the earlier focus could be found.
  QWidget* entry = dialog.entry();
  QPointer<QWidget> overlay = entry ? entry->parentWidget() : nullptr;
  // The keys go back only when the dialog had them: someone who moved them meanwhile keeps them.
  QPointer<QWidget> before;
  if (auto* shown = qobject_cast<DialogOverlayEntry*>(entry)) {
    const QWidget* focus = shown->window()->focusWidget();
    // No focus widget at all also counts as the dialog having had the keys.
    if (!focus || shown->isAncestorOf(focus)) before = shown->focusBefore();
  }
  try {
    dialog.complete(std::move(result));
  } catch (const std::exception& e) {
    qCWarning(lcDialogs).noquote() << "Dialog complete catch error:" << e.what();
    dialog.removeEntry();
  }
  // The closed entry is hidden by now though not yet deleted, so the search passes over it.
  focusTopDialog(overlay, before);
}

// The caller must hold its own reference: passing an element of m_dialogs would leave `dialog`
// dangling after the erase.
void OverlayDialogManager::closeDialog(const std::shared_ptr<Dialog>& dialog, std::any result) {
  // The tag goes only while it still names this dialog: an older dialog shown under a reused tag
  // must not take the newer one's entry with it.
  const auto at = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&](const auto& e) { return e.second == dialog; });
  if (at != m_dialogs.end()) m_dialogs.erase(at);
  completeLogged(*dialog, std::move(result));
  removeBackHandler(dialog);
}

// Also sweeps out handlers whose dialogs no longer exist.
void OverlayDialogManager::removeBackHandler(const std::shared_ptr<Dialog>& dialog) {
  std::erase_if(m_backHandlers, [&dialog](const BackHandler& h) {
    const auto owner = h.dialog.lock();
    return !owner || owner == dialog;
  });
}

void OverlayDialogManager::dismissByTag(const QString& tag) {
  const auto at = std::find_if(m_dialogs.begin(), m_dialogs.end(), [&tag](const auto& e) { return e.first == tag; });
  if (at == m_dialogs.end()) return;
  // Copied out because the erase below drops the list's reference.
  const std::shared_ptr<Dialog> dialog = at->second;
  m_dialogs.erase(at);
  completeLogged(*dialog, std::any());
  removeBackHandler(dialog);
}

void OverlayDialogManager::dismissAll() {
  // The list is emptied before the loop, so a change to m_dialogs during the closing cannot upset
  // the iteration. Dialogs that lost their tag to a newer one are not in it and stay up.
  const auto dialogs = std::exchange(m_dialogs, {});
  for (const auto& [tag, dialog] : dialogs) {
    completeLogged(*dialog, std::any());
    removeBackHandler(dialog);
  }
}

bool OverlayDialogManager::existing(const QString& tag) const {
  return std::any_of(m_dialogs.begin(), m_dialogs.end(), [&tag](const auto& e) { return e.first == tag; });
}

QStringList OverlayDialogManager::tags() const {
  QStringList out;
  for (const auto& entry : m_dialogs) out << entry.first;
  return out;
}

void OverlayDialogManager::setOverlayState(std::shared_ptr<OverlayKeyState> state) {
  // Null is ignored, which keeps m_keyState always set; insert and overlayState() dereference it
  // unchecked.
  if (state) m_keyState = std::move(state);
}

// Only the newest dialog is asked. If it was shown without backDismiss it stays up and still
// swallows the action; false comes back only when no dialog is left.
bool OverlayDialogManager::handleBackAction() {
  std::erase_if(m_backHandlers, [](const BackHandler& h) { return h.dialog.expired(); });
  if (m_backHandlers.empty()) return false;
  // Copied, since closeDialog erases from m_backHandlers while the handler is in use.
  const BackHandler handler = m_backHandlers.back();
  if (handler.backDismiss)
    if (auto dialog = handler.dialog.lock()) closeDialog(dialog, std::any());
  return true; // reported handled either way
}

void OverlayDialogManager::focusTopDialog(QWidget* overlay, QWidget* before) {
  if (!overlay) return;
  const auto children = overlay->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* entry = qobject_cast<DialogOverlayEntry*>(*it);
    if (entry && entry->isVisible()) {
      entry->focusDialog();
      return;
    }
  }
  // The old holder may have been hidden, disabled or moved to another window in the meantime; then
  // the focus stays where it is.
  if (before && before->isVisible() && before->isEnabled() && before->window() == overlay->window())
    before->setFocus(Qt::OtherFocusReason);
}

QString OverlayDialogManager::showLoading(const QString& text, std::function<void()> onCancel) {
  // Taken here rather than in insert, so that it can be returned to the caller.
  const QString tag = nextCounterTag();
  const QPointer<OverlayDialogManager> self(this);
  AppContext& app = m_app;
  // Shared by the button and the frame's cancel. The dialogs close before onCancel runs, so a
  // dialog opened by onCancel survives.
  auto cancel = [self, onCancel = std::move(onCancel)] {
    if (self) self->dismissAll(); // the box and every other dialog of the manager
    if (onCancel) onCancel();
  };
  // The builder leaves its close callback unused: the box ends through cancel or through a dismiss
  // from outside.
  DialogBuilder<bool> builder = [&app, text, cancel](DialogSetState, DialogClose<bool>, QWidget*) -> QWidget* {
    auto* box = new QWidget;
    box->setMaximumWidth(240);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(30);
    auto* spinner = new CircularProgressIndicator(app);
    spinner->setStrokeWidth(4);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    auto* label = new QLabel(translate(app, text));
    label->setObjectName(QStringLiteral("loadingText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(15);
    label->setFont(font);
    column->addWidget(label); // the box's width, the text centred in it
    column->addSpacing(20);
    column->addWidget(dialogButton(app, QStringLiteral("Cancel"), cancel), 0, Qt::AlignHCenter);
    return new CustomAlertDialog(app, {.content = box, .contentMaxWidth = 500, .onCancel = cancel});
  };
  startDetached(show<bool>(std::move(builder), {.tag = tag}), lcDialogs(), "showing the loading box");
  return tag;
}

// Storing is best effort: a failure is logged, and the bar still changes for this run.
void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store) {
  if (store) {
    try {
      startDetached(core(m_app).setLocalUiOption(QStringLiteral("showMobileActions"),
                                                 visible ? QStringLiteral("Y") : QStringLiteral("N")),
                    lcDialogs(), "storing showMobileActions");
    } catch (const std::exception& e) {
      qCDebug(lcDialogs).noquote() << "storing showMobileActions failed:" << e.what();
    }
  }
  m_mobileActionsVisible.set(visible);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible() {
  QString stored;
  try {
    stored = core(m_app).getLocalUiOption(QStringLiteral("showMobileActions"));
  } catch (const std::exception& e) {
    qCDebug(lcDialogs).noquote() << "reading showMobileActions failed:" << e.what();
  }
  // Anything but "N" shows the bar, including a value never stored or one that failed to load.
  m_mobileActionsVisible.set(stored != QLatin1String("N"));
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store) {
  // With no entry set, neither the flag nor the stored option changes.
  if (!m_mobileActionsEntry) return;
  QWidget* entry = std::exchange(m_mobileActionsEntry, nullptr);
  entry->hide();
  entry->deleteLater();
  setMobileActionsOverlayVisible(false, store);
}

// The tag keeps this manager apart from others registered in the same container; later calls get
// the one made first.
OverlayDialogManager& windowDialogManager(AppContext& app) {
  const QString kTag = QStringLiteral("window");
  DependencyContainer& container = app.container();
  if (!container.isRegistered<OverlayDialogManager>(kTag))
    container.put(std::make_shared<OverlayDialogManager>(app), kTag);
  return container.find<OverlayDialogManager>(kTag);
}

#include "moc_dialog_manager.cpp"

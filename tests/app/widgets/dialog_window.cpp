#include "dialog_window.h"

#include "bridge_fixture.h"

#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "desktop/widgets/tabbar_widget_frame.h"
#include "main/window_start.h"
#include "wait_until.h"

#include <uiengine/view.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

// The library is looked for in the folder named by BRISEN_BIN_DIR, which must be set before a
// window is made.
AppContext::Options standInCoreOptions() {
  AppContext::Options options;
  options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
  // The loopback server answers at once: 100 ms between the polls would be most of an account test.
  options.httpPollInterval = std::chrono::milliseconds(1);
  return options;
}

DialogWindow::DialogWindow(const QStringList& args) : DialogWindow(args, WindowStartOptions{}) {}

DialogWindow::DialogWindow(const QStringList& args, const WindowStartOptions& start) {
  new uiengine::EngineView(engine, &host);
  host.resize(900, 700);
  registerWindowManagerPlugin(engine);
  AppContext::Options options = standInCoreOptions();
  // Set before the options are moved into the context. The callback holds this object's address,
  // so the object must stay where it is; returning true tells the caller that the URL was opened.
  options.openUrl = [this](const QUrl& url) {
    launched << url.toString();
    return true;
  };
  app = makeWindowContext(engine, args, std::move(options), start).release(); // owned by the engine
}

bool DialogWindow::start() {
  WindowStart::of(*app).start();
  // 10 s at most, as await gives: a window starts slowly on a loaded machine.
  if (!QTest::qWaitFor([&] { return AppContext::TestAccess::started(*app); }, 10000)) return false;
  // Shown only after the start is through, then made active, since Qt delivers keys to the focus
  // widget of the active window.
  host.show();
  host.raise();
  host.activateWindow();
  QApplication::setActiveWindow(&host);
  return QTest::qWaitForWindowActive(&host);
}

bool DialogWindow::maximizedRead() {
  const DesktopTabFrame* frame = DesktopTabFrame::of(*app);
  return !frame || waitUntil([frame] { return DesktopTabFrame::TestAccess::maximizedRead(*frame); }, 10000);
}

bool DialogWindow::saveStartFrame() {
  DesktopTabFrame* frame = DesktopTabFrame::of(*app);
  if (!frame) return true;
  // The result is kept in a local that the wait polls; a timeout and a failed save both give
  // false.
  auto saved = settle(frame->saveFrame(true));
  return waitUntil([&saved] { return saved->done; }, 10000) && !saved->error;
}

OverlayDialogManager& DialogWindow::manager() { return windowDialogManager(*app); }

QStringList DialogWindow::toastTexts() const {
  QStringList texts;
  for (QLabel* toast : host.findChildren<QLabel*>(QStringLiteral("toast"))) texts << toast->text();
  return texts;
}

QList<CustomAlertDialog*> DialogWindow::dialogs() const {
  QList<CustomAlertDialog*> out;
  // Only direct children of the window count, and hidden entries are skipped. Qt moves a raised
  // widget to the end of its parent's children, so the last frame is the one on top.
  for (QObject* child : host.children()) {
    auto* entry = qobject_cast<DialogOverlayEntry*>(child);
    if (!entry || !entry->isVisible()) continue;
    if (auto* frame = entry->findChild<CustomAlertDialog*>()) out << frame;
  }
  return out;
}

CustomAlertDialog* DialogWindow::top() const {
  const auto all = dialogs();
  return all.isEmpty() ? nullptr : all.last();
}

bool DialogWindow::topHasFocus() const {
  // The top dialog is asked for again at each poll, as it may change meanwhile. Focus on the frame
  // itself or on anything inside it counts.
  const bool has = waitUntil([this] {
    CustomAlertDialog* frame = top();
    QWidget* focused = QApplication::focusWidget();
    return frame && focused && (focused == frame || frame->isAncestorOf(focused));
  });
  // Who has the keys instead, for a failure seen only on loaded machines.
  if (!has)
    qWarning() << "top dialog" << top() << "focus" << QApplication::focusWidget() << "active window"
               << QApplication::activeWindow() << "focus window" << QGuiApplication::focusWindow();
  return has;
}

void DialogWindow::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = QApplication::focusWidget();
  QTest::keyClick(target ? target : &host, key, modifiers);
}

void DialogWindow::clickAt(QPoint inHost) {
  // childAt gives null where no child lies, and the window itself then takes the click. The point
  // is converted to the target's own coordinates: for a target at (100, 50), the window's (110,
  // 70) becomes (10, 20).
  QWidget* target = host.childAt(inHost);
  if (!target) target = &host;
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&host, inHost));
}

// Goes by position, so a widget lying over this one gets the click instead.
void DialogWindow::clickOn(const QWidget* widget) { clickAt(widget->mapTo(&host, widget->rect().center())); }

// False if there is no close button, if no dialog comes up, or if the dialog does not get the
// focus.
bool DialogWindow::askToClose() {
  auto* close = host.findChild<QWidget*>(QStringLiteral("closeButton"));
  if (!close) return false;
  clickOn(close);
  return waitUntil([this] { return top() != nullptr; }) && topHasFocus();
}

// Actions that are not buttons are left out, so a position in this list may differ from the
// position among the actions.
QStringList buttonTexts(const CustomAlertDialog* frame) {
  QStringList out;
  if (!frame) return out;
  for (QWidget* action : CustomAlertDialog::TestAccess::actions(*frame))
    if (auto* button = qobject_cast<QAbstractButton*>(action)) out << button->text();
  return out;
}

// The first button whose text begins with the prefix wins, with case respected: "OK" finds "OK
// all" if that stands before "OK".
QAbstractButton* buttonNamed(const CustomAlertDialog* frame, const QString& prefix) {
  if (!frame) return nullptr;
  for (QWidget* action : CustomAlertDialog::TestAccess::actions(*frame)) {
    auto* button = qobject_cast<QAbstractButton*>(action);
    if (button && button->text().startsWith(prefix)) return button;
  }
  return nullptr;
}

/*
 * Builds a terminal window from launch arguments, with a plugin recorder attached to its engine,
 * and lets tests drive and read it. The constructor puts the engine's view into the host widget
 * and replaces the window-position hooks with empty coroutines, all before a test calls start().
 * After that, calls from other windows go straight to the tab state's handler, and what a page
 * displays is read as text from its terminal model.
 */
#include "terminal_window_fixture.h"

#include "common/launch_arguments.h"
#include "context/app_context.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/pages/terminal_tab_page.h"
#include "models/terminal_model.h"
#include "utils/multi_window_manager.h"

#include <uiengine/view.h>

#include <QVBoxLayout>

std::string terminalShellPeer(const char* id, const std::string& extra) {
  // `extra` is pasted in raw after the last value, so it must bring its own leading comma.
  return std::string("{\"id\": \"") + id + "\", \"terminal_command\": \"PS1='$ ' exec /bin/sh\"" + extra + "}";
}

namespace {

QStringList terminalWindowArgs(const QString& peer, const QString& extra) {
  QString launch = newTerminalLaunchJson(peer, std::nullopt, false, std::nullopt, std::nullopt, QString());
  // Reopens the launch object by dropping its closing brace: {"a":1} with extra "b":2 becomes
  // {"a":1,"b":2}. Here `extra` must not start with a comma.
  if (!extra.isEmpty()) launch = launch.left(launch.size() - 1) + QLatin1Char(',') + extra + QLatin1Char('}');
  return {QStringLiteral("multi_window"), QStringLiteral("7"), launch};
}

} // namespace

TerminalWindow::TerminalWindow(const QString& peer, QSize size, const QString& launchExtra)
    : window(terminalWindowArgs(peer, launchExtra)), plugin(window.engine) {
  auto* fill = new QVBoxLayout(&window.host);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(window.engine.view());
  window.host.resize(size);
  TavriSolMultiWindowManager::TestAccess::setWindowPositionHooks(window.app->tavriSolWinManager(),
      [](WindowType, std::optional<int>, std::optional<int>, std::optional<QString>) -> QCoro::Task<void> { co_return; },
      [](WindowType, std::optional<int>) -> QCoro::Task<void> { co_return; });
}

TerminalTabPageState& TerminalWindow::tabs() { return *TerminalTabPageState::of(app()); }
TerminalPage* TerminalWindow::page(const QString& key) { return tabs().page(key); }
QStringList TerminalWindow::keys() { return tabs().keys(); }

uiengine::Value TerminalWindow::call(const QString& method, const QString& argument, int from) {
  return await(tabs().handleCall(uiengine::MethodCall{method, uiengine::Value(argument)}, from));
}

QString TerminalWindow::screen(const QString& key) {
  TerminalPage* p = page(key);
  TerminalModel* model = p ? TerminalPage::TestAccess::model(*p) : nullptr;
  return model ? TerminalEmulator::TestAccess::screenText(model->terminal()) : QString();
}

bool TerminalWindow::shows(const QString& key, const QString& text, int ms) {
  // The page is looked up again at each poll, so one that does not exist yet just reads as empty
  // text.
  return waitUntil([&] { return screen(key).contains(text); }, ms);
}

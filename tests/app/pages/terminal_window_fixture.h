#pragma once
// A terminal window as the main window launches it, started against the stand-in core's demo
// peers, its window controls and calls to other windows recorded (RecordingWindowPlugin).
// Compiled once (brisen_app_fixtures).

#include "remote_window_fixture.h"

#include <uiengine/value.h>

#include <QSize>
#include <QString>

#include <optional>

class TerminalPage;
class TerminalTabPageState;

// A demo peer whose terminals run a plain shell with the prompt "$ ", which start-up files do not
// change.
std::string terminalShellPeer(const char* id, const std::string& extra = std::string());

struct TerminalWindow {
  explicit TerminalWindow(const QString& peer, QSize size = QSize(900, 600),
                          const QString& launchExtra = QString());
  bool start() { return window.start(); }
  AppContext& app() { return *window.app; }
  TerminalTabPageState& tabs();
  TerminalPage* page(const QString& key);
  QStringList keys();
  // A call of another window, answered; a failed call throws.
  uiengine::Value call(const QString& method, const QString& argument = QString(), int from = 0);
  // The page's terminal screen as text; empty without a page or terminal.
  QString screen(const QString& key);
  // Waits until the page's terminal is open and shows the text.
  bool shows(const QString& key, const QString& text, int ms = 10000);

  DialogWindow window;
  RecordingWindowPlugin plugin;
};

#pragma once
// One tab of the terminal window: one remote terminal of a peer. The page takes the peer's shared
// session object (TerminalConnectionManager), makes and registers the terminal's TerminalModel,
// opens the terminal at once when the session is shared with an earlier tab or waits behind a
// "Connecting..." box for the session to be ready, lays the view out through the mouse layer with
// a padding that makes whole rows fill the height, takes focus only when its tab is the selected
// one (and only once the terminal has a size), copies and pastes with the keys and the right
// button, and gives everything back when it goes. Switching tabs never ends it.

#include "models/desktop_tab_controller.h"
#include "models/terminal_clipboard_writer.h"
#include "models/terminal_emulator.h"

#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppContext;
class FFI;
class SessionClock;
class TerminalModel;
class TerminalMouseInteraction;
class TerminalView;

struct TerminalPageParams {
  QString id; // the peer
  // Used only when this page has to make the peer's session object.
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  std::optional<bool> forceRelay;
  std::optional<QString> connToken;
  QString loginMethod;
  std::shared_ptr<DesktopTabController> tabController;
  QString tabKey; // "<peer id>_<terminal id>"
  int terminalId = 0;
  // A remote clipboard write that needs the user; none when the window cannot ask.
  std::function<void(const QString&)> onTerminalClipboardWriteBlocked = {};
  std::function<void(const QString&)> onTerminalClipboardWriteSucceeded = {};
  // What the copy keys, the right button and the terminal's permitted writes write with.
  TerminalClipboardSetter clipboardWriter = writeTerminalClipboardPlatform;
  // The auto-scroll's clock; none: Qt's timers.
  std::shared_ptr<SessionClock> clock = {};
};

class TerminalPage : public QWidget {
  Q_OBJECT
public:
  static constexpr qreal kBackgroundOpacity = 0.7;

  TerminalPage(AppContext& app, TerminalPageParams params, QWidget* parent = nullptr);
  ~TerminalPage() override;

  const TerminalPageParams& params() const { return m_params; }
  FFI* ffi() const { return m_ffi.get(); }
  TerminalView* view() const;
  // Whether the view may take focus: once the terminal reported rows and columns.
  bool focusAllowed() const;

  // The padding for the available height: 5 left and right, and the height left over by whole
  // rows split above and below them; 5, 2, 5, 2 when no such split can be made.
  static QMarginsF calculatePadding(double maxHeight, std::optional<double> cellHeight);

  // The right button that the view did not report to the remote program: copies the selection
  // (and clears it), else pastes the clipboard's text.
  void onSecondaryTapDown();

  // Once: the model unregistered and disposed, one user of the session released. The remote
  // terminal itself is the window's to close.
  void dispose();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void afterFirstFrame();
  void showConnectingBox();
  void dismissConnectingBox();
  void showSessionDialogsOverThisPage();
  void onTerminalResized(int cols, int rows, int cellWidth, int cellHeight);
  void applyPadding();
  void requestFocusIfSelected();
  void onTabStateChanged(const DesktopTabState& state);
  bool isSelectedTab(const DesktopTabState& state) const;

  AppContext& m_app;
  TerminalPageParams m_params;
  std::shared_ptr<FFI> m_ffi;
  std::shared_ptr<TerminalModel> m_model;
  TerminalMouseInteraction* m_layer = nullptr;
  std::optional<double> m_cellHeight;
  bool m_disposed = false;
  QPointer<QObject> m_tabSubscription;
  QString m_connectingTag; // this page's "Connecting..." box while it may be up

  TerminalModel* model() const { return m_model.get(); }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static TerminalModel* model(const TerminalPage& self) { return self.model(); }
    // The step of the page's first frame, again: a frame that comes late.
    static void afterFirstFrame(TerminalPage& self) { self.afterFirstFrame(); }
    // What a late layout or a tab change asks: the keys for the selected terminal.
    static void requestFocusIfSelected(TerminalPage& self) { self.requestFocusIfSelected(); }
  };
};

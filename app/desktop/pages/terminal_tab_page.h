#pragma once
// The terminal window: one tab per remote terminal, several per peer, all terminals of a peer on
// that peer's one shared session (TerminalConnectionManager). The window's state numbers the
// terminals, adds and closes tabs (a tab's remote terminal ends with it unless its session keeps
// terminals and it was the peer's last tab, or all tabs closed at once), answers the other
// windows' calls, restores the terminals that the remote side kept, handles the window's tab keys
// before the focused terminal sees them, and shows the one notice through which the user allows a
// remote program's clipboard write.
//
// Like the remote-desktop windows' state, it lives in the window's container from the window's
// start; its first tab comes once the window's core is up (`start`), and calls that come earlier
// wait for it. TerminalTabPage is the window's body, built again on "rebuild".

#include "desktop/pages/session_window_tabs.h"
#include "models/terminal_clipboard_writer.h"

#include <qcoro/qcorotask.h>
#include <uiengine/codec.h>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class DesktopTabFrame;
class MenuEntryBase;
class QKeyEvent;
class QPushButton;
class SessionClock;
class TerminalPage;
struct SessionLaunch;

class TerminalTabPageState : public QObject, public SessionWindowTabs {
  Q_OBJECT
public:
  static constexpr int kRestoreIntervalMs = 300;
  static constexpr int kCloseAllTimeoutMs = 4000;
  // Terminals named by one restore at most, as the model's own list.
  static constexpr int kMaxRestoredTerminals = 32;

  explicit TerminalTabPageState(AppContext& app);
  ~TerminalTabPageState() override;

  static TerminalTabPageState& install(AppContext& app);
  // The window's state, or null in a window of another kind.
  static TerminalTabPageState* of(AppContext& app);

  int windowId() const;
  DesktopTabController& controller() const override;
  DesktopTabFrame& frame() const { return m_frame; }
  FFI* sessionOf(const QString& key) const override;
  TerminalPage* page(const QString& key) const;

  // The window's core is up: the launch's first tab is made, and the calls waiting are answered.
  void start();
  // The window's inter-window handler; a call it cannot read fails (an error reply).
  QCoro::Task<uiengine::Value> handleCall(uiengine::MethodCall call, int fromWindowId);

  // "<peer id>_<terminal id>"; parsing answers (peer id, terminal id), none (logged) for a key
  // whose last "_" is missing or first, or whose end is no integer.
  static QString tabKeyOf(const QString& peerId, int terminalId);
  static std::optional<std::pair<QString, int>> parseTabKey(const QString& key);
  // The peer of a key without parsing its number: the text before its last "_", none without one.
  static std::optional<QString> peerOfTabKey(const QString& key);
  int peerTabCount(const QString& peerId) const;

  // A terminal of a peer that has a tab already (whose connection arguments it copies); false
  // when none has. Without an id the next number is taken.
  bool addNewTerminal(const QString& peerId, std::optional<int> terminalId = std::nullopt);
  void addNewTerminalForCurrentPeer();
  // A tab's close control and Ctrl+Shift+W: the end-of-connection note, then the remote terminal
  // (unless kept), then the tab.
  QCoro::Task<void> closeTab(QString key);
  QCoro::Task<void> closeAllTabs();
  QCoro::Task<void> closeTerminalSessionIfNeeded(QString key, std::optional<int> peerTabCount = std::nullopt,
                                                 bool persistAll = false);
  QCoro::Task<void> restoreSessions(QString argument);
  // The window's tab keys; true when the key is taken.
  bool handleKeyEvent(QKeyEvent* event);

  // The tab's right-click menu: its entries (closeMenu closes the menu), and the menu; none for a
  // key that does not parse.
  std::vector<std::shared_ptr<MenuEntryBase>> tabMenuEntries(const QString& key, std::function<void()> closeMenu);
  QWidget* buildTabMenu(const QString& key);
  // Closes every toast and pop-up of the window, the clipboard notice among them.
  void dismissWindowPopups();

  // --- The clipboard-write notice
  bool canConfigureTerminalClipboardPermission() const;
  bool canHandleTerminalClipboardWriteRequest() const;
  bool canWriteTerminalClipboard(const TerminalClipboardSource& source) const;
  void handleTerminalClipboardWriteBlocked(const TerminalClipboardSource& source, const QString& text);
  void handleTerminalClipboardWriteSucceeded(const TerminalClipboardSource& source);
  QCoro::Task<void> handleTerminalClipboardPositiveAction();
  QCoro::Task<void> handleTerminalClipboardNegativeAction();
  void closeTerminalClipboardNotice();
  void closeTerminalClipboardNoticeForTab(const QString& key);
  QPushButton* noticeButton(bool positive) const;

  // The window's body, whose window the tab keys are taken from.
  void attachBody(QWidget* body);

  // What the pages and the notice write the clipboard with (tests give a failing one).
  TerminalClipboardSetter clipboardWriter = writeTerminalClipboardPlatform;
  // The clock of the pages made from now on; none: Qt's timers.
  std::shared_ptr<SessionClock> sessionClock;

signals:
  void ready();
  // A restore has added all its tabs (or stopped).
  void restoreFinished();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Closes every tab and then the window: what ending the shared session from a dialog does here.
  QCoro::Task<void> closeWindowFromConnection();
  void addTab(const QString& peerId, int terminalId, const SessionLaunch& connection);
  int takeTerminalId(std::optional<int> given);
  void onSelected(const QString& text);
  void onRemoveId();
  QCoro::Task<bool> closeCancelledByNote(QString key);
  uiengine::Value newTerminal(const QString& launchJson);
  uiengine::Value activeSession(const QString& peerId);
  void showTerminalClipboardNotice(const TerminalClipboardNotice::Request& request);
  void handleTerminalClipboardNoticeClosed();
  QCoro::Task<bool> completeTerminalClipboardWriteFor(TerminalClipboardNotice::Request request);
  QCoro::Task<bool> declineTerminalClipboardWrite();
  void refreshNoticeButtons();
  void disposeGonePages(const DesktopTabState& state);

  AppContext& m_app;
  DesktopTabFrame& m_frame;
  std::shared_ptr<DesktopTabController> m_controller;
  bool m_started = false;
  int m_nextTerminalId = 1;
  QSet<QString> m_closingTabKeys;
  bool m_closingAllTabs = false;
  TerminalClipboardNotice m_clipboardNotice;
  std::function<void()> m_clipboardNoticeCancel;
  QPointer<QWidget> m_noticeBanner;
  QPointer<QWidget> m_body;
  std::vector<QPointer<TerminalPage>> m_pages; // not yet disposed
  // The key event seen last, to tell its passing up to the parents from a new event.
  const QEvent* m_lastKeyEvent = nullptr;
  QPointer<QObject> m_lastKeyReceiver;

  // The banner shown now, or null; its buttons.
  QWidget* noticeBanner() const;

  int nextTerminalId() const { return m_nextTerminalId; }
  TerminalClipboardNotice& clipboardNotice() { return m_clipboardNotice; }
  // The window's close button (and a close from outside while tabs remain): true lets it close.
  QCoro::Task<bool> handleWindowCloseButton();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* noticeBanner(const TerminalTabPageState& self) { return self.noticeBanner(); }
    static int nextTerminalId(const TerminalTabPageState& self) { return self.nextTerminalId(); }
    static TerminalClipboardNotice& clipboardNotice(TerminalTabPageState& self) { return self.clipboardNotice(); }
    static QCoro::Task<bool> handleWindowCloseButton(TerminalTabPageState& self) { return self.handleWindowCloseButton(); }
  };
};

// The window's body: the tab strip over the terminal pages, in the window's frame.
class TerminalTabPage : public QWidget {
  Q_OBJECT
public:
  explicit TerminalTabPage(AppContext& app, QWidget* parent = nullptr);
};

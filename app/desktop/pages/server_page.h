#pragma once
// The connection manager's window: one tab per incoming client with the client's card, and beside it
// the chat or the file log of the selected client when the window is wide enough. Closing the window
// ends every client's connection first.

#include "foundation/rx.h"
#include "native/window_manager.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppContext;
class ConnectionManager;
class DesktopTab;
class DesktopTabFrame;
class FFI;
class QLabel;
class QStackedLayout;

// The window's root: installs the window's tabs (the server model's controller) and its event
// dispatch, and hears the window's close. `ffi` is the window's own session object.
class DesktopServerPage : public QWidget, private WindowListener {
  Q_OBJECT
public:
  DesktopServerPage(AppContext& app, FFI& ffi, QWidget* parent = nullptr);
  ~DesktopServerPage() override;

  // The close the window reports: ends every client and the window's session together, then closes
  // the window for good. A failed step is logged and the window still closes.
  QCoro::Task<void> closeForGood();

protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void onWindowEvent(const QString& eventName) override;
  void onWindowClose() override;

  AppContext& m_app;
  QPointer<FFI> m_ffi;
  QPointer<DesktopTabFrame> m_frame;
  QPointer<WindowManager> m_windowManager; // while listening
  ConnectionManager* m_manager = nullptr;
  bool m_closing = false;

  ConnectionManager* connectionManager() const { return m_manager; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static ConnectionManager* connectionManager(const DesktopServerPage& self) { return self.connectionManager(); }
  };
};

// The tabs of the clients, or the title bar and "Waiting" while there is none.
class ConnectionManager : public QWidget {
  Q_OBJECT
public:
  ConnectionManager(AppContext& app, FFI& ffi, DesktopTabFrame& frame, QWidget* parent = nullptr);
  ~ConnectionManager() override;

  // Set while the latest pointer input came from the remote side: the client panel and the side page
  // then take no input.
  Rx<bool> mainBlock{false};
  Rx<bool> sidePageBlock{false};

  // A tab selected (or a client's card first shown): the client becomes the current one.
  void onTabSelected(const QString& key);
  // The app comes back to the front: the blocks are checked again.
  void onAppStateChanged(Qt::ApplicationState state);

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The close button of the tab strip: whether the window may close (it is closed here when so).
  QCoro::Task<bool> handleWindowCloseButton();
  void follow();
  QWidget* buildTitleBar();
  QWidget* buildPageView(QWidget* pages);
  QWidget* buildTab(const QString& key, QWidget* icon, QWidget* label);
  void closeWindow();

  AppContext& m_app;
  QPointer<FFI> m_ffi;
  bool m_allowRemote = false;
  QStackedLayout* m_stack = nullptr;
  QWidget* m_empty = nullptr;
  DesktopTab* m_tabs = nullptr;
  QPointer<QWidget> m_pageView;
  bool m_shownOnce = false;

  QWidget* emptyView() const { return m_empty; }

  // The client panel and the side page as laid out now (the side page is null while closed).
  QWidget* clientPanel() const;
  QWidget* sidePage() const;
  DesktopTab* tabs() const { return m_tabs; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* emptyView(const ConnectionManager& self) { return self.emptyView(); }
    static QWidget* clientPanel(const ConnectionManager& self) { return self.clientPanel(); }
    static QWidget* sidePage(const ConnectionManager& self) { return self.sidePage(); }
    static DesktopTab* tabs(const ConnectionManager& self) { return self.tabs(); }
  };
};

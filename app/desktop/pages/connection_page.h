#pragma once
// The home page's right pane: the field into which a peer id is typed, the "Connect" button and the
// menu of the other connection kinds (also as requests for approval), the peer tabs below, and the
// online status line at the foot. Every connection goes through `connect`.

#include "foundation/rx.h"
#include "models/peer_model.h"
#include "native/window_manager.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class AllPeersLoader;
class AppContext;
class AutocompleteOptionsView;
class FFI;
class IDTextEditingController;
class QLineEdit;
class QToolButton;
class SessionClock;
class TextEditingController;

// The title row of the id panel: the title and the help icon with the id input tip.
QWidget* getConnectionPageTitle(AppContext& app, QWidget* parent = nullptr);

struct ConnectKinds {
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTerminal = false;
  bool isTcpTunneling = false;
};

class ConnectionPage : public QWidget, private WindowListener {
  Q_OBJECT
public:
  static constexpr int kPanelWidth = 360;
  static constexpr int kPanelMaxWidth = 600;
  static constexpr int kFieldFontSize = 22;

  struct Options {
    std::shared_ptr<SessionClock> clock; // the status line's and the proposals'; null: the window's Qt timers
    // How the proposals ask for online states; null: the core.
    std::function<QCoro::Task<void>(QStringList ids)> queryOnlines;
  };

  // The peer tabs show the lists of `ffi`, the window's app-wide session object.
  ConnectionPage(AppContext& app, FFI& ffi, Options options = {}, QWidget* parent = nullptr);
  ~ConnectionPage() override;

  // Connects to the typed id (whitespace removed), plainly, as the kind says.
  void onConnect(ConnectKinds kinds = {});
  // Connects to the typed id asking the remote side to approve.
  void requestApproval(ConnectKinds kinds = {});

  // Takes a proposal: the field shows its id and lets the keyboard go; nothing connects.
  void selectOption(const PeerPtr& peer);

  // Shows the more menu at a point of the page.
  void showMoreMenu(QPoint at);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void onWindowMinimize() override;
  void onWindowMaximize() override;
  void onWindowRestore() override;
  void onWindowEnterFullScreen() override;
  void onWindowLeaveFullScreen() override;
  void onWindowClose() override;
  void restoredFromMinimized();
  QWidget* buildIdPanel();
  // The proposals for the field's text, shown under the field while it has the keyboard.
  void updateOptions();
  void loaderRebuilt(const std::function<void()>& change);
  // Enter, Escape and the arrows while the proposals show; true when the key was theirs.
  bool optionsKey(int key);

  AppContext& m_app;
  QPointer<FFI> m_session; // null in a window without the app-wide one
  std::shared_ptr<IDTextEditingController> m_idController;
  std::shared_ptr<TextEditingController> m_entryController;
  QLineEdit* m_field = nullptr;
  QToolButton* m_more = nullptr;
  QWidget* m_peerTabs = nullptr;
  QPoint m_menuPosition;
  Rx<bool> m_menuOpen{false};
  Rx<bool> m_fieldFocused{false};
  bool m_windowMinimized = false;
  bool m_fromField = false;
  AllPeersLoader* m_peerLoader = nullptr;
  QPointer<AutocompleteOptionsView> m_optionsView;
  PeerList m_options;
  int m_optionsMergeCount = -1;
  bool m_optionsDismissed = false; // Escape hid them until the text changes

  IDTextEditingController& idController() { return *m_idController; }
  QLineEdit* idField() const { return m_field; }
  Rx<bool>& menuOpen() { return m_menuOpen; }
  Rx<bool>& idFieldFocused() { return m_fieldFocused; }
  // The known peers the id field proposes, and the proposals for the field's text.
  AllPeersLoader& peerLoader() const { return *m_peerLoader; }
  // The popup list under the field; null until it first opens.
  AutocompleteOptionsView* optionsView() const { return m_optionsView; }

  QToolButton* moreButton() const { return m_more; }
  const PeerList& options() const { return m_options; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static IDTextEditingController& idController(ConnectionPage& self) { return self.idController(); }
    static QLineEdit* idField(const ConnectionPage& self) { return self.idField(); }
    static Rx<bool>& menuOpen(ConnectionPage& self) { return self.menuOpen(); }
    static Rx<bool>& idFieldFocused(ConnectionPage& self) { return self.idFieldFocused(); }
    static AllPeersLoader& peerLoader(const ConnectionPage& self) { return self.peerLoader(); }
    static AutocompleteOptionsView* optionsView(const ConnectionPage& self) { return self.optionsView(); }
    static QToolButton* moreButton(const ConnectionPage& self) { return self.moreButton(); }
    static const PeerList& options(const ConnectionPage& self) { return self.options(); }
  };
};

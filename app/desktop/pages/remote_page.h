#pragma once
// The page of one session tab: RemotePage for a remote desktop, ViewCameraPage (view_camera_page.h)
// for a peer's camera. The page owns its session object: it makes it, registers it under the peer
// id in the window's container, starts it in the core with what the tab page handed over, lays the
// image with its input regions, the quality monitor, the toolbar and the dialog layer over
// each other, keeps key focus and window events in step with the session, and on disposal lets go
// of everything in a fixed order, closing the core's session unless another window took it over.

#include "foundation/rx.h"
#include "models/desktop_tab_controller.h"
#include "plugins/casement/multi_window_listener.h"

#include <QPointer>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <cstdint>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class BlockableOverlay;
class BlockableOverlayState;
class Casement;
class CameraPointerSink;
class FFI;
class QualityMonitor;
class RawKeyFocusScope;
class RawKeySink;
class RawPointerSink;
class CursorPaint;
class ImagePaint;
class RawTouchGestureDetectorRegion;
class RemoteToolbar;
class SessionClock;
class SessionTimer;
class ShortcutActionSession;
class ToolbarState;
struct PointerEvent;
struct SessionDialogTarget;

enum class SessionPageKind { remote, camera };

// What the pages of one kind share in a window: which peers' pages dispose without closing their
// core session (a tab handed to another window), and the sessions still closing after their page
// went, which end with the window at the latest.
class SessionPageStore {
public:
  // Peer id -> false: dispose that peer's page without closing its core session.
  std::map<QString, bool> closeSessionOnDispose;
  // Removes the peer's entry; true (close) when there was none.
  bool takeCloseSession(const QString& peerId);

  // A session whose close was still on its way when the window ends is closed at once then.
  ~SessionPageStore();
  void keepUntilClosed(std::shared_ptr<FFI> ffi, bool closeSession = true);
  void closed(const FFI* ffi);

private:
  struct Closing {
    std::shared_ptr<FFI> ffi;
    bool closeSession = true;
  };
  std::map<const FFI*, Closing> m_closing;

  size_t closing() const { return m_closing.size(); }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static size_t closing(const SessionPageStore& self) { return self.closing(); }
  };
};

// The window's store for that kind of page, made on first use; remote and camera pages keep apart.
SessionPageStore& sessionPageStore(AppContext& app, SessionPageKind kind);
// The window's store under a page kind's own name (the file-transfer and port-forward pages').
SessionPageStore& sessionPageStore(AppContext& app, const QString& pageKind);

// The session of a tab's page, for the end-of-connection note; none for other pages.
std::optional<SessionDialogTarget> sessionOfSessionPage(QObject* page);

struct SessionPageParams {
  QString id;
  std::optional<QUuid> sessionId; // none: the session object makes one
  std::optional<int> tabWindowId; // the window that held the session before
  std::optional<int> display;
  std::optional<std::vector<int>> displays;
  std::optional<QString> password;
  QString loginMethod;
  std::optional<QString> switchUuid; // remote pages
  std::optional<QString> connToken;  // camera pages
  std::optional<bool> forceRelay;
  std::optional<bool> isSharedPassword;
  std::shared_ptr<ToolbarState> toolbarState;
  std::weak_ptr<DesktopTabController> tabController;
  std::shared_ptr<SessionClock> clock; // the time the session and the page run on; none: Qt's timers
};

class SessionPageBase : public QWidget, public TabSessionPage, public MultiWindowListener {
  Q_OBJECT
public:
  // Starts the session at once: the window's core must be up.
  SessionPageBase(AppContext& app, SessionPageParams params, SessionPageKind kind, QWidget* parent = nullptr);
  ~SessionPageBase() override;

  bool isCameraPage() const override { return m_kind == SessionPageKind::camera; }
  std::optional<int> currentDisplay() const override;

  const QString& peerId() const { return m_params.id; }
  QUuid sessionId() const;
  // Null once the page has let go of it.
  FFI* ffi() const { return m_ffi.get(); }
  ToolbarState* toolbarState() const { return m_params.toolbarState.get(); }

  // The toolbar's hover callback for the image, with the key of its owner; a clear by another
  // owner keeps it.
  void setImageHoverCallback(std::function<void(bool)> callback, QString ownerKey);
  void clearImageHoverCallback(const QString& ownerKey);

  // Hooks of the toolbar's work, run with the session shortcut actions at the first image of a
  // remote session: the control menu's actions and the toolbar's own shortcuts. None until set.
  std::function<void(SessionPageBase&)> toolbarControls;
  std::function<void(SessionPageBase&)> registerToolbarShortcuts;

  // The page is the selected tab and no dialog blocks it.
  bool windowsCanFocusRemoteInput() const;
  // The pointer entered or left the painted image (at its position in the window's content).
  void enterView();
  void leaveView(QPointF position);
  // A press in the input regions, before the input model sees it.
  void onPointerDownInRegion();

  // Its tab is gone: lets go of everything in order (once).
  void dispose();

  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowRestore() override;
  void onWindowMinimize() override;
  void onWindowMaximize() override;
  void onWindowResize() override;
  void onWindowResized() override;
  void onWindowMove() override;
  void onWindowMoved() override;

signals:
  void firstImageStepsFinished();

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void buildBody();
  // buildBody's steps, in its order.
  void buildImage(QWidget* area);
  QWidget* buildInputRegions(QWidget* content);
  void buildRemoteCursor(QWidget* area);
  void buildQualityMonitor(QWidget* area);
  void buildKeyScope(QWidget* area);
  void buildToolbar();
  void buildOverlay();
  void layoutLayers();
  void stackLayers();
  void startSession();
  void afterFirstLayout();
  void onFirstImage();
  void followSessionState();
  void replaceOverlayState();
  void updateMobileActions();
  void onFocusChange(bool focused);
  void requestKeyFocus();
  void updatePointerLockCenterIfNeeded();
  void cancelPointerLockCenterTimer();
  bool isSelectedTab() const;
  QCoro::Task<void> normalizeWaylandKeyboardModeIfNeeded();
  // dispose's steps without waiting, for a window that ends with the tab open.
  void disposeNow();
  static QCoro::Task<void> disposeSession(QPointer<AppContext> app, std::shared_ptr<FFI> ffi, bool closeSession,
                                          SessionPageKind kind, QString peerId, QString wakelockKey,
                                          std::vector<std::shared_ptr<void>> keptAlive);

  AppContext& m_app;
  SessionPageParams m_params;
  SessionPageKind m_kind;
  std::shared_ptr<FFI> m_ffi;
  QString m_wakelockKey;
  QPointer<Casement> m_casement;

  std::unique_ptr<RawPointerSink> m_pointerSink;
  std::unique_ptr<CameraPointerSink> m_cameraSink;
  std::unique_ptr<RawKeySink> m_keySink;

  std::shared_ptr<BlockableOverlayState> m_overlayState;
  BlockableOverlay* m_overlay = nullptr;
  QWidget* m_content = nullptr;
  QWidget* m_imageArea = nullptr;
  QWidget* m_bottom = nullptr; // the key scope, or the camera page's key node
  RawKeyFocusScope* m_keyScope = nullptr;
  QWidget* m_keyNode = nullptr;
  QWidget* m_pointerRegion = nullptr;
  ImagePaint* m_imagePaint = nullptr;
  CursorPaint* m_cursorPaint = nullptr;
  RawTouchGestureDetectorRegion* m_touchRegion = nullptr;
  QWidget* m_monitorRegion = nullptr;
  QualityMonitor* m_qualityMonitor = nullptr;
  RemoteToolbar* m_toolbar = nullptr;
  QPointer<QWidget> m_mobileActions;

  bool m_windowInactive = false;
  Rx<bool> m_pointerOverImage{false};
  std::shared_ptr<SessionClock> m_clock; // outlives the timers made on it
  std::unique_ptr<SessionTimer> m_recentre;
  std::function<void(bool)> m_imageHover;
  std::optional<QString> m_imageHoverOwner;
  std::unique_ptr<QObject> m_peerInfoWorker; // the loaded flag's subscription lives with it
  bool m_waylandDone = false;
  bool m_waylandInProgress = false;
  bool m_firstImageDone = false;
  bool m_bodyShowsSession = false; // peer information loaded and first image in
  bool m_disposed = false;
  bool m_firstShown = false;
  bool m_afterFirstLayoutDone = false;
  std::shared_ptr<ShortcutActionSession> m_shortcutActions;

  bool pointerLockRecentrePending() const;

  // The parts, for the tests.
  ImagePaint* imagePaint() const { return m_imagePaint; }
  RawTouchGestureDetectorRegion* touchRegion() const { return m_touchRegion; }
  // Frames (or display textures) painted so far.
  uint64_t paintedFrames() const;
  QWidget* imageArea() const { return m_imageArea; }
  QWidget* pointerRegion() const { return m_pointerRegion; }
  RawKeyFocusScope* keyFocusScope() const { return m_keyScope; }
  // The widget that takes the keys for the session: the key scope, or the camera page's node.
  QWidget* keyFocusNode() const { return m_keyNode; }
  QualityMonitor* qualityMonitor() const { return m_qualityMonitor; }
  const std::shared_ptr<BlockableOverlayState>& overlayState() const { return m_overlayState; }
  bool windowInactive() const { return m_windowInactive; }
  Rx<bool>& pointerOverImage() { return m_pointerOverImage; }
  bool firstImageStepsDone() const { return m_firstImageDone; }

  RemoteToolbar* toolbar() const { return m_toolbar; }
  bool disposed() const { return m_disposed; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool pointerLockRecentrePending(const SessionPageBase& self) { return self.pointerLockRecentrePending(); }
    static ImagePaint* imagePaint(const SessionPageBase& self) { return self.imagePaint(); }
    static RawTouchGestureDetectorRegion* touchRegion(const SessionPageBase& self) { return self.touchRegion(); }
    static uint64_t paintedFrames(const SessionPageBase& self) { return self.paintedFrames(); }
    static QWidget* imageArea(const SessionPageBase& self) { return self.imageArea(); }
    static QWidget* pointerRegion(const SessionPageBase& self) { return self.pointerRegion(); }
    static RawKeyFocusScope* keyFocusScope(const SessionPageBase& self) { return self.keyFocusScope(); }
    static QWidget* keyFocusNode(const SessionPageBase& self) { return self.keyFocusNode(); }
    static QualityMonitor* qualityMonitor(const SessionPageBase& self) { return self.qualityMonitor(); }
    static const std::shared_ptr<BlockableOverlayState>& overlayState(const SessionPageBase& self) { return self.overlayState(); }
    static bool windowInactive(const SessionPageBase& self) { return self.windowInactive(); }
    static Rx<bool>& pointerOverImage(SessionPageBase& self) { return self.pointerOverImage(); }
    static bool firstImageStepsDone(const SessionPageBase& self) { return self.firstImageStepsDone(); }
    static RemoteToolbar* toolbar(const SessionPageBase& self) { return self.toolbar(); }
    static bool disposed(const SessionPageBase& self) { return self.disposed(); }
  };
};

class RemotePage : public SessionPageBase {
  Q_OBJECT
public:
  RemotePage(AppContext& app, SessionPageParams params, QWidget* parent = nullptr)
      : SessionPageBase(app, std::move(params), SessionPageKind::remote, parent) {}
};

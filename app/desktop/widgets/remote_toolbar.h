#pragma once
// The floating session toolbar over a session's image: the bar of session buttons with its handle
// strip (grip, full screen, minimise, collapse), docked on an edge of the page (remote_toolbar_docking.h),
// dragged by its grip, collapsed to the handle by hand or five seconds after the pointer went onto
// the image, hidden altogether from the tab menu or a shortcut.
//
// The toolbar lies over the whole page but takes the pointer only where it shows something (a
// mask), so the image under it keeps its input.

#include "desktop/widgets/remote_toolbar_docking.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AppContext;
class FFI;
class QAbstractButton;
class QBoxLayout;
class QLabel;
class ToolbarState;

// The buttons of the bar, in their order along it.
enum class ToolbarSlot { pin, mainMonitorSwitch, mobileActions, monitors, control, display, keyboard, chat, voiceCall, record, close };

class RemoteToolbar;

// The handle strip: grip, the collapsed bar's display switch, full screen, minimise and collapse.
// Its grip starts the toolbar's drag.
class DraggableShowHide : public QWidget {
  Q_OBJECT
public:
  DraggableShowHide(RemoteToolbar& toolbar, ToolbarEdge edge, bool collapsed, QWidget* parent = nullptr);

  // Follows the window's full-screen state: icon, tooltip, the minimise button.
  void updateFullscreen(bool fullscreen);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  RemoteToolbar& m_toolbar;
  ToolbarEdge m_edge;
  QWidget* m_grip = nullptr;
  QWidget* m_monitorSwitch = nullptr;
  QAbstractButton* m_fullscreen = nullptr;
  QAbstractButton* m_minimize = nullptr;
  QAbstractButton* m_collapse = nullptr;
  std::optional<QPointF> m_pressAt; // in the toolbar's coordinates

  QAbstractButton* fullscreenButton() const { return m_fullscreen; }
  QAbstractButton* minimizeButton() const { return m_minimize; }
  QAbstractButton* collapseButton() const { return m_collapse; }

  QWidget* grip() const { return m_grip; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QAbstractButton* fullscreenButton(const DraggableShowHide& self) { return self.fullscreenButton(); }
    static QAbstractButton* minimizeButton(const DraggableShowHide& self) { return self.minimizeButton(); }
    static QAbstractButton* collapseButton(const DraggableShowHide& self) { return self.collapseButton(); }
    static QWidget* grip(const DraggableShowHide& self) { return self.grip(); }
  };
};

class RemoteToolbar : public QWidget {
  Q_OBJECT
public:
  using EnterOrLeaveImageSetter = std::function<void(QString key, std::function<void(bool)> callback)>;
  using EnterOrLeaveImageCleaner = std::function<void(QString key)>;

  RemoteToolbar(AppContext& app, QString id, FFI& ffi, std::shared_ptr<ToolbarState> toolbarState,
                EnterOrLeaveImageSetter onEnterOrLeaveImageSetter, EnterOrLeaveImageCleaner onEnterOrLeaveImageCleaner,
                std::function<void()> setRemoteState, QWidget* parent = nullptr);
  ~RemoteToolbar() override;

  AppContext& app() const { return m_app; }
  const QString& peerId() const { return m_id; }
  FFI* ffi() const { return m_ffi; }
  ToolbarState& toolbarState() const { return *m_toolbarState; }

  // The window's full screen on or off.
  void setFullscreen(bool on);
  // Minimises this window.
  QCoro::Task<void> minimize();
  // Restarts the five seconds after which the open bar collapses.
  void triggerAutoHide();

  // The widget in a slot of the bar, if it has one.
  QWidget* slotWidget(ToolbarSlot slot) const;

  // The page was rebuilt (the peer information arrived): the docking syncs after the frame.
  void didUpdateWidget();

  // The grip's drag, in the toolbar's coordinates.
  void gripPressed(QPointF at, QPointF gripOffset);
  // True once the move started the drag; the toolbar then takes the pointer until the release.
  bool gripMoved(QPointF at);
  void gripReleased();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void initState();
  void dragTo(QPointF at);
  void rebuild();
  QWidget* _buildToolbar();
  QWidget* _buildDraggableCollapse(QWidget* parent);
  void buildSlots(QBoxLayout& row);
  void updateSlotVisibility();
  void place();
  void updateMask();
  void measureAfterFrame();
  void _debouncerHideProc();
  void onEnterOrLeaveImage(bool entered);
  bool allowsDisplaySwitch() const;

  AppContext& m_app;
  QString m_id;
  QPointer<FFI> m_ffi;
  QUuid m_sessionId;
  std::shared_ptr<ToolbarState> m_toolbarState;
  EnterOrLeaveImageSetter m_setter;
  EnterOrLeaveImageCleaner m_cleaner;
  std::function<void()> m_setRemoteState;
  QString m_key;
  std::unique_ptr<ToolbarDocking> m_docking;
  QTimer m_debouncerHide;
  bool m_isCursorOverImage = false;
  std::optional<QPointF> m_pointerDownPosition;
  bool m_dragStarted = false;
  QPointF m_gripOffset;
  int m_dragCopyTop = 0;

  QPointer<QWidget> m_root;
  QPointer<QWidget> m_bar;
  QPointer<DraggableShowHide> m_handle;
  QWidget* m_preview = nullptr;
  QLabel* m_dragCopy = nullptr;
  std::map<ToolbarSlot, QPointer<QWidget>> m_slots;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

  bool isCursorOverImage() const { return m_isCursorOverImage; }
  QTimer& debouncerHide() { return m_debouncerHide; }
  QWidget* dragCopy() const { return m_dragCopy; }

  ToolbarDocking& docking() { return *m_docking; }
  // What shows: the bar (with its handle), the handle alone, or nothing.
  QWidget* root() const { return m_root; }
  QWidget* bar() const { return m_bar; }
  DraggableShowHide* handle() const { return m_handle; }
  QWidget* preview() const { return m_preview; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isCursorOverImage(const RemoteToolbar& self) { return self.isCursorOverImage(); }
    static QTimer& debouncerHide(RemoteToolbar& self) { return self.debouncerHide(); }
    static QWidget* dragCopy(const RemoteToolbar& self) { return self.dragCopy(); }
    static ToolbarDocking& docking(RemoteToolbar& self) { return self.docking(); }
    static QWidget* root(const RemoteToolbar& self) { return self.root(); }
    static QWidget* bar(const RemoteToolbar& self) { return self.bar(); }
    static DraggableShowHide* handle(const RemoteToolbar& self) { return self.handle(); }
    static QWidget* preview(const RemoteToolbar& self) { return self.preview(); }
  };
};

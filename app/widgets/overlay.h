#pragma once
// The floating parts of a session page: the positions of its draggable boxes (kept in local UI
// options, so a box reopens where it was left), the draggable box itself, the chat window built on
// it, and the overlay whose middle layer can block the page's pointer input.

#include "foundation/rx.h"
#include "widgets/dialog_manager.h"
#include "models/chat_window_overlay.h"
#include "models/quality_monitor_data.h"

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppContext;
class FFI;
class QLabel;
class QMouseEvent;

// A position kept under one local UI option, written 500 ms after the last change.
class DraggableKeyPosition {
public:
  static constexpr double kInvalidCoordinate = -999999;
  static constexpr int kStoreDelayMs = 500;
  static constexpr double kBottomReserve = 28; // tryAdjust keeps the window's bottom 28 free

  struct Store {
    std::function<QString(const QString& key)> get;
    std::function<void(const QString& key, const QString& value)> set;
  };

  explicit DraggableKeyPosition(QString key) : m_key(std::move(key)) {}
  ~DraggableKeyPosition(); // writes a pending change
  DraggableKeyPosition(const DraggableKeyPosition&) = delete;
  DraggableKeyPosition& operator=(const DraggableKeyPosition&) = delete;

  QPointF position() const { return m_position; }
  bool isInvalid() const;

  // Reads the option and makes the store trigger; the timer lives with `timerOwner`.
  void load(Store store, QObject* timerOwner);
  void update(QPointF position);
  // Keeps a box of w·s by h·s inside a window of that size, 0 winning last.
  void tryAdjust(double width, double height, double scale, QSizeF window);
  // Writes a pending change now (the window is closing).
  void flush();

  // "x,y", each the shortest text that reads back the same, whole numbers with ".0".
  static QString storedForm(QPointF position);
  // None for anything but two finite decimal numbers joined by one comma.
  static std::optional<QPointF> parse(const QString& text);

private:
  void store();

  QString m_key;
  QPointF m_position{kInvalidCoordinate, kInvalidCoordinate};
  Store m_store;
  QPointer<QTimer> m_trigger;
};

// A box of `box` size moved by a drag of `delta` inside a window: each axis stops at the far edge,
// or else at 0, so a box larger than the window ends at the far edge.
QPointF draggedPosition(QPointF position, QPointF delta, QSizeF box, QSizeF window);

// The window's three positions, all invalid until loaded.
class DraggablePositions {
public:
  DraggableKeyPosition chat{QStringLiteral("draggablePositionChat")};
  DraggableKeyPosition mobileActions{QStringLiteral("draggablePositionMobile")};
  DraggableKeyPosition iOS{QStringLiteral("draggablePositionIOS")}; // loaded, used by no element

  // Through the core's local UI options; the timers live with the window's context.
  void load(AppContext& app);
  void load(DraggableKeyPosition::Store store, QObject* timerOwner);
  void flush();
};

// The window's positions, made on first use and kept in its dependency container.
DraggablePositions& draggablePositions(AppContext& app);

// A box at its position that the builder's content moves with the pan handler it is given.
class Draggable : public QWidget {
  Q_OBJECT
public:
  using PanHandler = std::function<void(QPointF delta)>;
  struct Options {
    bool checkKeyboard = false;
    bool checkScreenSize = false;
    double width = 0;
    double height = 0;
    std::function<void(QPointF)> onMoved = {}; // the chat model's setChatWindowPosition
  };

  Draggable(DraggableKeyPosition& position, Options options, std::function<QWidget*(PanHandler)> builder,
            QWidget* parent);

  void onPanUpdate(QPointF delta);
  // Places the box again (and adjusts it to the window with checkScreenSize).
  void relayout();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  DraggableKeyPosition& position() const { return m_position; }
  QSizeF windowSize() const;

  DraggableKeyPosition& m_position;
  Options m_options;
  QWidget* m_content = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static DraggableKeyPosition& position(const Draggable& self) { return self.position(); }
  };
};

// A drag handle: pointer moves with the left button held go to the pan handler.
class CustomAppBar : public QWidget {
  Q_OBJECT
public:
  CustomAppBar(Draggable::PanHandler onPanUpdate, QWidget* bar, QWidget* parent = nullptr);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  Draggable::PanHandler m_onPan;
  QPointF m_last;
};

// The floating chat window, 250 by 350, framing the chat panel of the chat model (none: an empty
// window).
QWidget* buildDraggableChatWindow(AppContext& app, QPointF chatInitPos, ChatModel* chat, ChatWindowHooks hooks,
                                  QWidget* overlay);

// The overlay state of a session page, with its middle layer's block flag; the session's chat
// window lies on it.
class BlockableOverlayState : public OverlayKeyState, public ChatWindowOverlay {
public:
  explicit BlockableOverlayState(AppContext& app) : OverlayKeyState(app) {}

  Rx<bool>& middleBlocked() { return m_middleBlocked; }
  std::function<void()> onMiddleBlocked;
  // Hands this state to the session's dialog manager; a press on the blocked layer unblocks it.
  void applyFfi(OverlayDialogManager& dialogManager, std::shared_ptr<BlockableOverlayState> self);
  // The same for a session object: its dialog manager, and its chat model, whose window this
  // overlay then hosts.
  void applyFfi(FFI& ffi, std::shared_ptr<BlockableOverlayState> self);
  void addMiddleBlockedListener(QObject* context, std::function<void(bool)> listener) override;
  void setMiddleBlocked(bool blocked) override { m_middleBlocked.set(blocked); }
  QWidget* chatWindowParent() const override { return state(); }
  QWidget* buildChatWindow(AppContext& app, QPointF chatInitPos, ChatModel& chat, ChatWindowHooks hooks,
                           QWidget* parent) override {
    return buildDraggableChatWindow(app, chatInitPos, &chat, std::move(hooks), parent);
  }

private:
  Rx<bool> m_middleBlocked{false};
};

// The page with the middle layer over it: while blocked, the layer takes every pointer event.
// Without a page it is a layer of its own laid over its siblings, taking the pointer only where it
// shows something (a dialog, the chat window, the blocking middle layer).
class BlockableOverlay : public QWidget {
  Q_OBJECT
public:
  BlockableOverlay(QWidget* page, std::shared_ptr<BlockableOverlayState> state, QWidget* parent = nullptr);

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget* middleLayer() const { return m_middle; }

  void updateLayerMask();

  QWidget* m_page;
  QWidget* m_middle;
  std::shared_ptr<BlockableOverlayState> m_state;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* middleLayer(const BlockableOverlay& self) { return self.middleLayer(); }
  };
};

// The Delay row's value: "-" without a delay; "0" while no frame comes (the fps text holds only
// spaces and zeros, or is missing); else the delay.
QString qualityDelayText(const std::optional<QString>& delay, const std::optional<QString>& fps);

// The quality panel: nothing while hidden, else a translucent dark box of rows, at most 200 wide.
class QualityMonitor : public QWidget {
  Q_OBJECT
public:
  QualityMonitor(Rx<QualityMonitorData>& model, QWidget* parent = nullptr);
  // As wide as it may be: the rows share that width by their stretch, and their texts shrink to fit.
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // The rows as "label: value", in order; empty while hidden.
  QStringList rows() const;
  void refresh(const QualityMonitorData& data);

  QList<QPair<QLabel*, QLabel*>> m_rows;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QStringList rows(const QualityMonitor& self) { return self.rows(); }
  };
};

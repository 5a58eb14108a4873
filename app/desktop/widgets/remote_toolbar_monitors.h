#pragma once
// The session toolbar's display choice: the monitor menu (a button per display and one for all of
// them, in the bar or in a "Select Monitor" submenu), the layout thumbnail of the peer's displays,
// and the two buttons that step to the next display (on the bar and on the collapsed handle).
// Everything follows the peer's display list, its current display and its privacy mode.

#include "desktop/widgets/remote_toolbar_kit.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class AppContext;
class FFI;
class PeerDisplay;
class QBoxLayout;
class QPainter;
enum class ToolbarEdge; // desktop/widgets/remote_toolbar_docking.h

namespace remote_toolbar {

// The bar's display controls are shown: the peer has two displays or more and privacy mode is off
// or allows switching between them.
bool toolbarAllowsDisplaySwitch(FFI& ffi);

// Stepping through the peer's displays; every value is read when asked.
class MonitorCycle {
public:
  MonitorCycle(QString id, FFI& ffi);

  int total() const;
  int current() const; // -1: all displays
  bool inRange() const;
  QString label() const; // "2", or "*" when no single display is shown
  QString tooltip() const; // "Switch display (2/3)", translated
  // The display after the current one (display 0 after all displays); nothing with one display.
  void next();

private:
  QString m_id;
  QPointer<FFI> m_ffi;
};

// The session shows each chosen display in a window of its own.
bool displaysAsIndividualWindows(FFI& ffi);
// Opens the display as the user set it up: in another tab or window when the peer can have a
// session per display and the user asked for individual windows, else in this tab.
void openMonitor(int display, FFI& ffi, bool updateCursorPos);

// The layout thumbnail: the peer's displays scaled into a strip 32 high.
inline constexpr double kMonitorsThumbnailHeight = 32;
inline constexpr double kMonitorsThumbnailMaxWidth = 400;
struct MonitorBox {
  QRectF rect;
  int number = 0; // the display's index + 1
  double fontSize = 0; // of the number; 0 draws none
  bool selected = false;
};
struct MonitorsLayout {
  double s = 0; // scale
  double m = 0; // margin around the boxes
  std::vector<MonitorBox> boxes;
  double width = 0; // 0: nothing to show
  double height = 0;
  bool empty() const { return width <= 0; }
};
// `globalRect` bounds all displays; none, or a rectangle without height or width, gives an empty thumbnail.
MonitorsLayout getMonitors(const std::vector<PeerDisplay>& displays, std::optional<QRectF> globalRect, int current);

struct MonitorsColors {
  QColor selected; // the current display's box
  QColor other; // the other boxes
  QColor border;
  QColor selectedNumber;
  QColor otherNumber;
};
void paintMonitors(QPainter& painter, const MonitorsLayout& layout, const MonitorsColors& colors);

// The thumbnail of the session's displays, its width that of the layout (none when it is empty).
class GlobalMonitorsWidget : public QWidget {
  Q_OBJECT
public:
  // Turned clockwise by the quarter turns (1 or 3 on side edges), its size transposed with them.
  GlobalMonitorsWidget(MonitorsLayout layout, MonitorsColors colors, int quarterTurns = 0, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  MonitorsLayout m_layout;
  MonitorsColors m_colors;
  int m_quarterTurns;

  const MonitorsLayout& layout() const { return m_layout; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const MonitorsLayout& layout(const GlobalMonitorsWidget& self) { return self.layout(); }
  };
};
// The thumbnail of the session's displays with the current one filled in `selected`.
GlobalMonitorsWidget* globalMonitorsWidget(FFI& ffi, int current, QColor selected, int quarterTurns = 0,
                                           QWidget* parent = nullptr);

// The display buttons of the toolbar: inline in the bar when the user default option
// "show_monitors_toolbar" is "Y", else in a "Select Monitor" submenu whose icon is the layout
// thumbnail. On a side edge it is turned as the bar is (a quarter turn on the left, three on the
// right). It builds itself again when the displays, the current display or privacy mode change.
class MonitorMenu : public QWidget {
  Q_OBJECT
public:
  MonitorMenu(AppContext& app, QString id, FFI& ffi, ToolbarEdge edge, QWidget* parent = nullptr);

  int quarterTurns() const;
  static int displayIndexOf(const IconMenuButton& button);

  // Builds it again from the session as it is now, at once: not from a handler of one of its own
  // buttons (changes of the session are followed after the handler returns).
  void rebuild();

private:
  void scheduleRebuild();
  void followSession();
  QWidget* buildMonitorList(bool inlineRow, QWidget* parent);
  IconMenuButton* buildDisplayButton(int index, bool inlineRow, int current, QWidget* parent);
  void onPressed(int index, bool inlineRow);

  AppContext& m_app;
  QString m_id;
  QPointer<FFI> m_ffi;
  ToolbarEdge m_edge;
  QBoxLayout* m_layout = nullptr;
  QPointer<QWidget> m_content;
  QPointer<IconSubmenuButton> m_submenu;
  bool m_inline = false;
  bool m_rebuildPending = false;
  bool m_changedWhileOpen = false;

  // The display buttons built now (the inline row's, or those of the open submenu), index -1 for
  // all displays.
  std::vector<IconMenuButton*> displayButtons() const;

  bool isInline() const { return m_inline; }
  // The submenu's button; null in the inline form.
  IconSubmenuButton* submenuButton() const { return m_submenu; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static std::vector<IconMenuButton*> displayButtons(const MonitorMenu& self) { return self.displayButtons(); }
    static bool isInline(const MonitorMenu& self) { return self.isInline(); }
    static IconSubmenuButton* submenuButton(const MonitorMenu& self) { return self.submenuButton(); }
  };
};

// The bar's button that steps to the next display, showing the current one's number; hidden while
// the peer has fewer than two displays.
class MainMonitorSwitchButton : public QWidget {
  Q_OBJECT
public:
  MainMonitorSwitchButton(AppContext& app, QString id, FFI& ffi, QWidget* parent = nullptr);
  void refresh();

private:
  MonitorCycle m_cycle;
  IconMenuButton* m_button = nullptr;
  QWidget* m_icon = nullptr;

  IconMenuButton* button() const { return m_button; }
  QString label() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static IconMenuButton* button(const MainMonitorSwitchButton& self) { return self.button(); }
    static QString label(const MainMonitorSwitchButton& self) { return self.label(); }
  };
};

// The same step on the collapsed toolbar's handle, shown only with both local options
// "allow-monitor-switch-main-toolbar" and "allow-monitor-switch-min-toolbar", two displays or more,
// and privacy mode off or allowing the switch.
class MinimizedMonitorSwitchButton : public QWidget {
  Q_OBJECT
public:
  MinimizedMonitorSwitchButton(AppContext& app, QString id, FFI& ffi, QWidget* parent = nullptr);
  void refresh();

private:
  AppContext& m_app;
  QString m_id;
  QPointer<FFI> m_ffi;
  MonitorCycle m_cycle;
  QWidget* m_face = nullptr;

  bool isHovered() const;
  QString label() const;
  // Runs the step as a click does.
  void press();

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isHovered(const MinimizedMonitorSwitchButton& self) { return self.isHovered(); }
    static QString label(const MinimizedMonitorSwitchButton& self) { return self.label(); }
    static void press(MinimizedMonitorSwitchButton& self) { self.press(); }
  };
};

} // namespace remote_toolbar

#pragma once
// The strip's icons and small buttons: named SVG assets drawn in one colour, the square ActionIcon
// of the window buttons and tails, a tab's close button and the "+" of session windows.

#include "foundation/rx.h"
#include "desktop/widgets/tabbar_widget_rules.h"

#include <QColor>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPoint>
#include <QRgb>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class AppContext;

Q_DECLARE_LOGGING_CATEGORY(lcTabStrip)

// The hover of close buttons in the strip's buttons and menus.
inline constexpr QRgb kCloseHoverRed = 0xFFC42B1C;

// A named icon of the strip ("assets/tabbar_close.svg"), in one colour, sharp at the ratio.
QPixmap tabbarIcon(const QString& asset, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// A tab's icon from an asset; the strip tints it by the tab's state.
QIcon tabIconFromAsset(const QString& asset);
// A one-colour icon in another colour.
QPixmap tintedIcon(const QIcon& icon, const QColor& color, int size, qreal devicePixelRatio);

// A small square button of the strip: an icon centred in its box, a translated tooltip after a
// second, a hover background (red for close buttons, whose icon turns white). Inert and grey
// without an action.
class ActionIcon : public QWidget {
  Q_OBJECT
public:
  struct Options {
    QString message;                          // tooltip, translated
    QString asset;                            // the icon
    std::function<void()> onTap = {};
    std::function<void(QPoint global)> onTapDown = {};
    bool isClose = false;
    int iconSize = tabbar::kActionIconSize;
    int boxSize = tabbar::kActionBoxSize;
  };
  ActionIcon(AppContext& app, Options options, QWidget* parent = nullptr);

  void setAsset(const QString& asset);
  void setMessage(const QString& message); // the tooltip follows, translated
  bool isInert() const { return !m_options.onTap; }

  QSize sizeHint() const override { return {m_options.boxSize, m_options.boxSize}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  AppContext& m_app;
  Options m_options;
  QString m_tooltip; // the translated message
  Rx<bool> m_hover{false};
  bool m_pressed = false;
  QTimer m_tooltipTimer;

  QString shownTooltip() const { return m_tooltip; }

  QString asset() const { return m_options.asset; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString shownTooltip(const ActionIcon& self) { return self.shownTooltip(); }
    static QString asset(const ActionIcon& self) { return self.asset(); }
  };
};

// The close button of a tab: 10 of space and an 18-wide box, empty while hidden.
class TabCloseButton : public QWidget {
  Q_OBJECT
public:
  TabCloseButton(AppContext& app, std::function<void()> onClose, QWidget* parent = nullptr);
  void setShown(bool shown); // the box stays either way
  void setSelected(bool selected);
  QSize sizeHint() const override { return {10 + tabbar::kTabIconSize, tabbar::kTabIconSize}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  AppContext& m_app;
  std::function<void()> m_onClose;
  bool m_shown = false;
  bool m_selected = false;
  bool m_hover = false;

  bool isShown() const { return m_shown; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isShown(const TabCloseButton& self) { return self.isShown(); }
  };
};

// The "+" of session windows' strips: "New Connection" brings the main window to the front.
ActionIcon* makeAddButton(AppContext& app, QWidget* parent = nullptr);


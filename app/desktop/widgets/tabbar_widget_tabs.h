#pragma once
// The strip's row of tabs: one TabWidget per tab (icon, label, close button) in a sideways
// scrolling list that reports which tabs are scrolled out of view, takes the wheel and the
// keyboard, and moves a tab dragged along it.

#include "models/desktop_tab_controller.h"

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

class DesktopTab;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;
class QScrollArea;
class TabCloseButton;

// One tab of the strip.
class TabWidget : public QWidget {
  Q_OBJECT
public:
  TabWidget(DesktopTab& strip, int index, const TabInfo& tab, QWidget* parent = nullptr);

  const QString& key() const { return m_key; }
  bool isSelected() const;
  QString shownLabel() const;
  QString labelTooltip() const;
  void setHover(bool hover);
  void setIndex(int index); // the tab moved
  void refresh(); // selection, label and colours

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  DesktopTab& m_strip;
  int m_index;
  QString m_key;
  QString m_label;
  bool m_closable;
  bool m_hasIcon;
  QIcon m_selectedIcon;
  QIcon m_unselectedIcon;
  QLabel* m_icon = nullptr;
  QLabel* m_text = nullptr;
  TabCloseButton* m_close = nullptr;
  bool m_hover = false;
  std::optional<QPoint> m_pressAt; // where a left press began, in the strip's list
  bool m_dragging = false;

  TabCloseButton* closeButton() const { return m_close; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static TabCloseButton* closeButton(const TabWidget& self) { return self.closeButton(); }
  };
};

// The row of tabs: scrolls sideways, reports which tabs are scrolled out of view, takes the wheel
// and the keyboard, and reorders a dragged tab.
class TabListView : public QWidget {
  Q_OBJECT
public:
  explicit TabListView(DesktopTab& strip, QWidget* parent = nullptr);
  ~TabListView() override;

  void rebuild();
  std::vector<TabWidget*> tabs() const { return m_tabs; }
  TabWidget* tabAt(int index) const;
  int scrollOffset() const;
  void scrollToIndex(int index);
  void reportVisibility();
  // A tab dragged to the pointer's x (in this view): moves it where it lands.
  void dragTab(int index, int x);
  QString hoveredKey() const { return m_hoveredKey; }
  void setHoveredKey(const QString& key) { m_hoveredKey = key; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  DesktopTab& m_strip;
  QScrollArea* m_scroll;
  QWidget* m_row;
  QHBoxLayout* m_rowLayout;
  std::vector<TabWidget*> m_tabs;
  QTimer m_wheelDebounce;
  double m_pendingWheel = 0;
  QPointer<QPropertyAnimation> m_animation;
  QString m_hoveredKey;
};


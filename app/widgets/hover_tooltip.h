#pragma once
// A tooltip with a wait of its own. Qt's wait before a tooltip is one for the whole style; some
// elements want theirs at once, others after half a second or a second. The filter swallows the
// style's tooltip event for its widget and shows the text itself when its own timer runs out,
// while the pointer still rests there.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class HoverTooltip : public QObject {
  Q_OBJECT
public:
  // The text to show for a point of the widget; empty: none there.
  using TextAt = std::function<QString(QPoint)>;

  // Installs on `target`, owned by it. Without `textAt` the widget's own toolTip() is shown.
  // A delay of 0 shows the text as soon as the pointer enters.
  static HoverTooltip* install(QWidget* target, int delayMs, TextAt textAt = {});
  // The filter installed on the widget, if any.
  static HoverTooltip* of(const QWidget* target);

  // Where this filter has no text, the style's tooltip event still reaches the widget, which
  // answers it after the style's wait (a list whose one part waits a time of its own).
  void leaveOtherTipsToTheStyle() { m_styleElsewhere = true; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int delayMs() const { return m_delayMs; }
  bool isPending() const { return m_timer.isActive(); }

  HoverTooltip(QWidget* target, int delayMs, TextAt textAt);
  QString textAt(QPoint pos) const;
  // The pointer moved to `pos` of the widget: a new text waits again, the same keeps its wait.
  void hoverAt(QPoint pos);
  void showNow();
  void cancel();

  QPointer<QWidget> m_target;
  int m_delayMs;
  TextAt m_textAt;
  QTimer m_timer;
  QPoint m_pos;
  QString m_pending;
  bool m_styleElsewhere = false;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int delayMs(const HoverTooltip& self) { return self.delayMs(); }
    static bool isPending(const HoverTooltip& self) { return self.isPending(); }
  };
};

#pragma once
// The writes of a slider's value and what the slider shows after them. Putting the stored value back
// at once would pull the handle away from under a pointer still holding it, and an answer that comes
// while a newer write is on its way would show an older value. So the slider shows the store once
// it is let go and no write of it is left to answer.

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class AppContext;
class QAbstractSlider;

class SliderStoredValue : public QObject {
  Q_OBJECT
public:
  // After which writes the slider shows the store: those refused, or every one.
  enum class After { refusal, everyWrite };

  // Lives as long as the slider. `showStored` reads the store and puts its value on the slider.
  SliderStoredValue(QAbstractSlider& slider, std::function<void()> showStored, After after = After::refusal);

  // A write still to come that will answer in its turn (a debounced report's).
  void setPending(std::function<bool()> pending) { m_pending = std::move(pending); }

  // Awaits the slider's write (already started) as writeOrShowStored does; true when it was stored.
  // `self` may go meanwhile.
  static QCoro::Task<bool> write(QPointer<SliderStoredValue> self, AppContext& app, QCoro::Task<void> write);

private:
  void showWhenFree();

  QAbstractSlider& m_slider;
  std::function<void()> m_showStored;
  std::function<bool()> m_pending;
  After m_after;
  int m_writes = 0; // started and not yet answered
  bool m_owed = false; // an answer came that the slider has not shown yet
};

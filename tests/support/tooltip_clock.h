#pragma once
// When a tooltip's label first shows, measured as it happens: the checks may run late on a loaded
// machine. Compiled once (brisen_bridge_fixture).

#include <QElapsedTimer>
#include <QObject>

#include <optional>

class TooltipShownClock : public QObject {
public:
  explicit TooltipShownClock(const QElapsedTimer& since);
  ~TooltipShownClock() override;
  std::optional<qint64> shownAfter;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const QElapsedTimer& m_since;
};

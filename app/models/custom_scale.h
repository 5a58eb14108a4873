#pragma once
// The custom zoom of the view style "custom": a whole percent from 5 to 1000, stored per session in
// the UI option "custom_scale_percent", and where it sits on the zoom slider (0 to 1, 100 % at a
// third, so that the much-used range below 100 % gets a third of the track).

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class AppContext;

namespace custom_scale {

inline constexpr int kMinPercent = 5;
inline constexpr int kMaxPercent = 1000;
inline constexpr int kDefaultPercent = 100;

int clampCustomScalePercent(int percent);
// A missing or unparsable text gives 100; the result is clamped.
int parseCustomScalePercent(const std::optional<QString>& text);
double percentToScale(int percent);
QCoro::Task<int> getSessionCustomScalePercent(AppContext& app, QUuid sessionId);

// The slider: 0 is 5 %, 1/3 is 100 %, 1 is 1000 %.
double mapPercentToPos(int percent);
// Rounded half away from zero, clamped.
int mapPosToPercent(double pos);
// Close to 100 % snaps onto it; outside 0..1 is taken back to the ends.
double snapNormalizedPos(double pos);

} // namespace custom_scale

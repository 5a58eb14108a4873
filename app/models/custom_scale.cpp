/*
 * Reads a session's custom scale as a bounded whole percent and converts it to a factor, or to a
 * normalized position and back. The position scale is piecewise linear: the first third covers 5
 * to 100 percent, the rest 100 to 1000.
 */
#include "models/custom_scale.h"

#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <algorithm>
#include <cmath>

namespace custom_scale {

namespace {
constexpr double kCustomScaleThird = 1.0 / 3.0;
constexpr double kCustomScaleSnap = 0.006;
} // namespace

int clampCustomScalePercent(int percent) { return std::clamp(percent, kMinPercent, kMaxPercent); }

// Missing text, or text that is not a whole number such as "1.5", gives the default; an integer
// out of range is clamped instead.
int parseCustomScalePercent(const std::optional<QString>& text) {
  bool ok = false;
  const int value = text ? text->trimmed().toInt(&ok) : 0;
  return clampCustomScalePercent(ok ? value : kDefaultPercent);
}

double percentToScale(int percent) { return clampCustomScalePercent(percent) / 100.0; }

QCoro::Task<int> getSessionCustomScalePercent(AppContext& app, QUuid sessionId) {
  const std::optional<QString> text = co_await app.platformFFI().ffiBind().sessionGetUiOption(sessionId);
  co_return parseCustomScalePercent(text);
}

double mapPercentToPos(int percent) {
  const int p = clampCustomScalePercent(percent);
  // The divisors 900 and 95 are the spans of the two segments, so they must change together with
  // the percent limits and with mapPosToPercent.
  if (p > kDefaultPercent) return kCustomScaleThird + double(p - kDefaultPercent) / 900.0 * (2.0 / 3.0);
  return double(p - kMinPercent) / 95.0 * kCustomScaleThird;
}

int mapPosToPercent(double pos) {
  double percent = 0;
  // Position 2/3 lies halfway along the upper segment and gives 100 + 0.5 * 900 = 550.
  if (pos <= 0) percent = kMinPercent;
  else if (pos >= 1) percent = kMaxPercent;
  else if (pos > kCustomScaleThird) percent = 100.0 + (pos - kCustomScaleThird) / (2.0 / 3.0) * 900.0;
  else percent = 5.0 + pos / kCustomScaleThird * 95.0;
  return clampCustomScalePercent(int(std::lround(percent)));
}

double snapNormalizedPos(double pos) {
  // Makes 100 percent easy to hit: 0.338 would otherwise map to 106.
  if (std::abs(pos - kCustomScaleThird) <= kCustomScaleSnap) return kCustomScaleThird;
  return std::clamp(pos, 0.0, 1.0);
}

} // namespace custom_scale

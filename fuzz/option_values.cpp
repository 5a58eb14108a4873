// Option values read back from the stores as numbers, fractions and positions: the toolbar's place,
// the custom scale, an overlay's position, a window's last frame, the trackpad speed. A stored text
// may have been written by another version or by hand.

#include "fuzz_support.h"

#include "widgets/dialog_tuning.h"
#include "widgets/overlay.h"
#include "common/window_position.h"
#include "desktop/widgets/remote_toolbar_docking.h"
#include "foundation/option_rules.h"
#include "models/custom_scale.h"
#include "native/window_size.h"

#include <cmath>

namespace {

// Rejects NaN as well as both infinities. A failure aborts inside fuzz::fail, so code after a call
// can count on a finite value.
void mustBeFinite(double v, const char* what) {
  if (!std::isfinite(v)) fuzz::fail(what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int which = in.ConsumeIntegralInRange(0, 5);
  // Ends at 64 bytes, or earlier at a backslash followed by a character other than a backslash,
  // which lets the fuzzer move the cut between the two texts.
  const std::string second = in.ConsumeRandomLengthString(64);
  const QString other = QString::fromUtf8(second.data(), qsizetype(second.size()));
  // Takes every byte still left, so it has to come after the other reads.
  const QString text = fuzz::remainingText(in);
  using namespace toolbar_docking;
  switch (which) {
  case 0: {
    // The toolbar's edge and its place along it, as the docking reads them.
    const ToolbarEdge edge = parseToolbarEdge(text);
    const QString raw = toolbarRawFraction(edge, other, size % 2 == 0, text);
    if (const auto number = parseStoredNumber(raw)) {
      mustBeFinite(*number, "a stored fraction read as a number that is not finite");
      const auto [lower, upper] = fractionBoundsForEdge(edge, 0.0, 1.0);
      // The bounds may arrive in either order, and std::clamp is undefined when the low one
      // exceeds the high one. With bounds 0.8 and 0.2, for example, a stored 5.0 becomes 0.8.
      const double fraction = std::clamp(*number, std::min(lower, upper), std::max(lower, upper));
      const QPointF offset = toolbarOffsetForEdge(edge, QSizeF(1280, 720), QSizeF(400, 40), fraction);
      (void)int(offset.x()), (void)int(offset.y());
      (void)fractionText(fraction);
    }
    break;
  }
  case 1: {
    const int percent = custom_scale::parseCustomScalePercent(text);
    (void)custom_scale::percentToScale(percent);
    if (const auto pos = parseStoredNumber(text)) {
      (void)custom_scale::mapPosToPercent(custom_scale::snapNormalizedPos(*pos));
    }
    (void)custom_scale::mapPercentToPos(percent);
    break;
  }
  case 2: {
    // An overlay's stored place, kept inside the window and moved to whole pixels.
    const auto point = DraggableKeyPosition::parse(text);
    if (!point) break;
    mustBeFinite(point->x(), "an overlay position that is not finite");
    mustBeFinite(point->y(), "an overlay position that is not finite");
    // An empty result also differs from the point, so a stored form that fails to parse is a
    // finding too. The finite checks come first because NaN never equals itself.
    if (DraggableKeyPosition::parse(DraggableKeyPosition::storedForm(*point)) != point)
      fuzz::fail("an overlay position does not read back as stored", text);
    DraggableKeyPosition position(QStringLiteral("k"));
    position.update(*point);
    // Runs before the casts below, since converting a double outside int's range is undefined and
    // a stored position can be finite yet huge.
    position.tryAdjust(250, 350, 1.0, QSizeF(900, 700));
    (void)int(position.position().x()), (void)int(position.position().y());
    break;
  }
  case 3: {
    const auto frame = LastWindowPosition::loadFromString(text);
    if (!frame) break;
    if (LastWindowPosition::loadFromString(frame->toString()) != frame) fuzz::fail("a window frame does not read back");
    const QSizeF sizeToRestore = adjustRestoreMainWindowSize(frame->width, frame->height);
    mustBeFinite(sizeToRestore.width(), "a restored width that is not finite");
    // The second screen lies left of the first, with x from -1280 to 0, so a negative offset can
    // still land on a screen. The first one's second rectangle is 40 shorter at the bottom.
    const std::vector<ScreenInfo> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.0},
                                          {QRectF(-1280, 0, 1280, 1024), QRectF(-1280, 0, 1280, 1024), 1.25}};
    if (const auto offset = adjustRestoreMainWindowOffset(frame->offsetWidth, frame->offsetHeight, sizeToRestore, screens))
      (void)int(offset->x()), (void)int(offset->y());
    (void)int(sizeToRestore.width()), (void)int(sizeToRestore.height());
    break;
  }
  case 4: (void)validateTrackpadSpeed(text); break;
  // Reached when which is 5. As with case 4, no result is compared: only a crash or sanitizer
  // report counts.
  default: (void)option2bool(other, text); break;
  }
  return 0;
}

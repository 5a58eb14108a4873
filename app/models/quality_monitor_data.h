#pragma once
// The quality values a session reports, as the quality model holds them and the quality panel
// draws them.

#include <QString>

#include <optional>

// The quality values a session reports (texts or none), and whether the panel shows.
struct QualityMonitorData {
  bool show = false;
  std::optional<QString> speed, fps, delay, targetBitrate, codecFormat, chroma;
  bool operator==(const QualityMonitorData&) const = default;
};

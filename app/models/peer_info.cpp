/*
 * Answers questions about a peer from its display list, the current display index and the JSON of
 * platform additions. The display queries check the index first and differ in what a bad one
 * yields: the first display, an empty list, no value or a neutral scale. The platform queries look
 * up one key and check its JSON type, so a missing or mistyped entry gives a default instead of an
 * exception.
 */
#include "models/peer_info.h"

#include "models/input_numbers.h"

#include <nlohmann/json.hpp>

#include <cmath>

using Json = nlohmann::ordered_json;

bool PeerDisplay::isOriginalResolution() const {
  // A scale of 1 or less counts as 1. An original of 1280 by 720 at scale 1.5 gives 1920 by 1080
  // and matches a display of that size.
  const double s = scale > 1 ? scale : 1;
  // std::round rounds halves away from zero.
  return truncToInt(std::round(originalWidth * s)) == int64_t(width) &&
         truncToInt(std::round(originalHeight * s)) == int64_t(height);
}

bool PeerDisplay::geometryInRange() const {
  // A scale of 0 passes, because isOriginalResolution and scaleOfDisplay read it as 1.
  constexpr int kMaxSide = 16384;
  constexpr double kMaxOffset = 16777216; // 2^24
  constexpr double kMaxScale = 64;
  // Written so that NaN fails each test.
  return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide && std::fabs(x) <= kMaxOffset &&
         std::fabs(y) <= kMaxOffset && scale >= 0 && scale <= kMaxScale;
}

QString Resolution::toString() const { return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height); }

// Built here because the header only forward-declares the JSON type.
std::shared_ptr<Json> PeerInfo::makeEmptyObject() { return std::make_shared<Json>(Json::object()); }

const Json& PeerInfo::platformAdditions() const { return *m_platformAdditions; }
Json& PeerInfo::platformAdditions() { return *m_platformAdditions; }

std::optional<PeerDisplay> PeerInfo::tryGetDisplay() const {
  const auto& list = displays();
  if (list.empty()) return std::nullopt;
  // Index 0 and -1 (all displays) both lead to the first display, as does an index past the end:
  // with two displays, 2 gives display 0.
  if (currentDisplay < 1 || currentDisplay >= int(list.size())) return list.front();
  return list[size_t(currentDisplay)];
}

bool PeerInfo::cursorEmbedded() const {
  auto d = tryGetDisplay();
  return d && d->cursorEmbedded;
}

std::vector<PeerDisplay> PeerInfo::getCurDisplays() const {
  const auto& list = displays();
  // Only -1 means all displays; any other index outside the list gives an empty result, without
  // the fallback of tryGetDisplay.
  if (currentDisplay == -1) return list;
  if (currentDisplay < 0 || currentDisplay >= int(list.size())) return {};
  return {list[size_t(currentDisplay)]};
}

double PeerInfo::scaleOfDisplay(int index) const {
  const auto& list = displays();
  if (index < 0 || index >= int(list.size())) return 1;
  const double s = list[size_t(index)].scale;
  return s > 1 ? s : 1;
}

std::optional<PeerDisplay> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const {
  // An explicit argument wins over the current display, so passing -1 gives no value even while a
  // single display is on show.
  const int d = display.value_or(currentDisplay);
  const auto& list = displays();
  if (list.empty() || d == -1 || d < 0 || d >= int(list.size())) return std::nullopt;
  return list[size_t(d)];
}

std::optional<QRectF> PeerInfo::getDisplayRect(int index) const {
  auto d = tryGetDisplayIfNotAllDisplay(index);
  if (!d) return std::nullopt;
  // Built from two corners: a display at x 1920 with width 1280 spans 1920 to 3200.
  return QRectF(QPointF(d->x, d->y), QPointF(d->x + d->width, d->y + d->height));
}

bool PeerInfo::isWayland() const {
  auto it = platformAdditions().find("is_wayland");
  return it != platformAdditions().end() && it->is_boolean() && it->get<bool>();
}

int PeerInfo::amyuniVirtualDisplayCount() const {
  auto it = platformAdditions().find("amyuni_virtual_displays");
  return it != platformAdditions().end() && it->is_number_integer() ? it->get<int>() : 0;
}

bool PeerInfo::isAmyuniIdd() const {
  auto it = platformAdditions().find("idd_impl");
  return it != platformAdditions().end() && it->is_string() && it->get<std::string>() == "amyuni_idd";
}

std::vector<int> PeerInfo::TavrisolVirtualDisplays() const {
  std::vector<int> out;
  auto it = platformAdditions().find("tavrisol_virtual_displays");
  if (it == platformAdditions().end() || !it->is_array()) return out;
  // Items that are not integers are skipped and the others kept in order.
  for (const auto& v : *it)
    if (v.is_number_integer()) out.push_back(v.get<int>());
  return out;
}

bool PeerInfo::isTavrisolIdd() const {
  auto it = platformAdditions().find("idd_impl");
  return it != platformAdditions().end() && it->is_string() && it->get<std::string>() == "tavrisol_idd";
}

bool PeerInfo::isInstalled() const {
  // Other platforms count as installed without being asked. On Windows the peer has to report it,
  // and a missing key means not installed.
  if (platform != QLatin1String("Windows")) return true;
  auto it = platformAdditions().find("is_installed");
  return it != platformAdditions().end() && it->is_boolean() && it->get<bool>();
}

#include "moc_peer_info.cpp"

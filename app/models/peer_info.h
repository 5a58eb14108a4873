#pragma once
// The remote side as the core describes it in "peer_info": version, names, platform, displays,
// features and the resolutions offered for the display on show.

#include "foundation/rx.h"

#include <QObject>
#include <QRectF>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

class PeerDisplay {
public:
  double x = 0;
  double y = 0;
  int width = 1080; // until known
  int height = 720;
  bool cursorEmbedded = false; // the cursor is drawn into the video
  int originalWidth = -1; // -1: not reported; 0 and 0: a virtual display
  int originalHeight = -1;
  double scale = 1;

  // The original size and the scale do not count.
  bool operator==(const PeerDisplay& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height && cursorEmbedded == o.cursorEmbedded;
  }
  bool isOriginalResolution() const;
  // Sizes 1..16384, positions within ±2^24, a scale within 0..64: a display outside these is
  // dropped where displays are read, so that no conversion to whole pixels later overflows.
  bool geometryInRange() const;
};

class Resolution {
public:
  int width = 0;
  int height = 0;
  bool operator==(const Resolution&) const = default;

private:
  QString toString() const; // "Resolution(<width>,<height>)"

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QString toString(const Resolution& self) { return self.toString(); }
  };
};

struct Features {
  bool privacyMode = false;
};

class PeerInfo : public QObject {
  Q_OBJECT
public:
  explicit PeerInfo(QObject* parent = nullptr) : QObject(parent) {}

  QString version;
  QString username;
  QString hostname;
  QString platform;
  bool sasEnabled = false;
  bool supportsMultiUiSession = false;
  int currentDisplay = 0; // -1: all displays
  int primaryDisplay = -1;
  Rx<std::vector<PeerDisplay>> displays;
  Features features;
  std::vector<Resolution> resolutions; // largest first
  const nlohmann::ordered_json& platformAdditions() const;
  nlohmann::ordered_json& platformAdditions();
  Rx<int> displayCount{0};
  Rx<bool> loaded{false};

  // Queries.
  std::optional<PeerDisplay> tryGetDisplay() const;
  bool cursorEmbedded() const;
  std::vector<PeerDisplay> getCurDisplays() const;
  double scaleOfDisplay(int index) const;
  std::optional<PeerDisplay> tryGetDisplayIfNotAllDisplay(std::optional<int> display = std::nullopt) const;
  std::optional<QRectF> getDisplayRect(int index) const;
  bool isWayland() const;
  int amyuniVirtualDisplayCount() const;
  bool isAmyuniIdd() const;
  std::vector<int> TavrisolVirtualDisplays() const;
  bool isTavrisolIdd() const;
  bool isInstalled() const;

  void notifyListeners() { emit changed(); }

signals:
  void changed();

private:
  std::shared_ptr<nlohmann::ordered_json> m_platformAdditions = makeEmptyObject();
  static std::shared_ptr<nlohmann::ordered_json> makeEmptyObject();
};

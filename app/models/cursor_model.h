#pragma once
// The remote pointer as this side sees it: its position on the peer's displays, who moved it
// last, how a finger drag moves it (panning the canvas along), and the peer's cursor shapes, both
// as images drawn in the view and as pixel buffers the page registers as native cursors. Both
// caches are bounded; a shape whose pixels were dropped is fetched again from the core, and
// results from before the last clear are dropped by a generation number.

#include "models/canvas_coords.h"
#include "native/custom_cursor.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class FFI;
struct CursorShape;

// The pixels of one cursor shape for native cursors, at a scale.
class CursorData {
public:
  static constexpr int kMaxRasterSide = 512;
  static constexpr int kMinRasterSide = 12;

  QString peerId;
  QString id;
  std::optional<QImage> image; // the shape at scale 1 (RGBA), the source of every rescale
  double scale = 1;
  std::optional<QByteArray> pixels; // BGRA, rows packed, rasterWidth x rasterHeight
  double unscaledHotX = 0;
  double unscaledHotY = 0;
  double hotx = 0;
  double hoty = 0;
  int width = 0;
  int height = 0;
  int rasterWidth = 0;
  int rasterHeight = 0;
  bool scaleWarningLogged = false;

  // "<peer>_<id>_<w×s×10⁷>_<h×s×10⁷>_<raster w>_<raster h>" after rescaling for s.
  QString updateGetKey(double s);
  void releasePixels();
  CustomCursorData toCustom() const;

private:
  double limitScale(double s);
  double checkUpdateScale(double s);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static double limitScale(CursorData& self, double s) { return self.limitScale(s); }
    static double checkUpdateScale(CursorData& self, double s) { return self.checkUpdateScale(s); }
  };
};

// A cursor of the app's own: the default dot (-1) and the forbidden sign (-2).
class PredefinedCursor {
public:
  PredefinedCursor(QString id, QString pngBase64, std::function<double(int, int)> hotX = {},
                   std::function<double(int, int)> hotY = {});
  void init();
  const QString& id() const { return m_id; }
  const std::optional<QImage>& drawingImage() const { return m_drawingImage; }
  std::shared_ptr<CursorData> cursorData() const { return m_data; }

private:
  QString m_id;
  QString m_png;
  std::function<double(int, int)> m_hotX;
  std::function<double(int, int)> m_hotY;
  std::optional<QImage> m_drawingImage;
  std::shared_ptr<CursorData> m_data;
};

// What a window keeps for all its cursor models.
struct CursorWindowState {
  CursorWindowState();
  int modelCounter = 0;
  PredefinedCursor preDefaultCursor;
  PredefinedCursor preForbiddenCursor;
};

// What the cursor and canvas need of the session's input model (its pointer side); an empty entry
// skips the step that needs it.
struct SessionPointerHooks {
  std::function<void()> refreshMousePos;
  std::function<QCoro::Task<void>(double x, double y)> moveMouse;
  // The point kept inside the rectangle by the pointer's clamp rule; none when it has no place.
  std::function<std::optional<QPointF>(QPointF point, QRectF rect)> getPointInRemoteRect;
  std::function<std::optional<RemoteWindowCoords>(QPointF local, double devicePixelRatio,
                                                  const std::vector<RemoteWindowCoords>& others)>
      findRemoteCoords;
  // The other windows' entries and this window's frame (none when it cannot be read).
  std::function<QCoro::Task<std::pair<std::vector<RemoteWindowCoords>, std::optional<QRectF>>>()>
      fillRemoteCoordsAndGetCurFrame;
};

class CursorModel : public QObject, public CursorCacheModel {
  Q_OBJECT
public:
  static constexpr int kMaxImages = 64;
  static constexpr int kMaxPixelHoldingIds = 64;

  explicit CursorModel(FFI& parent);
  ~CursorModel() override;

  SessionPointerHooks input;

  // Position and movement, remote coordinates.
  double x = -10000;
  double y = -10000;
  double hotx = 0;
  double hoty = 0;
  double displayOriginX = 0;
  double displayOriginY = 0;
  bool gotMouseControl = true;
  bool lastIsBlocked = false;
  std::vector<RemoteWindowCoords> otherWindowCoords;
  std::optional<QRectF> currentWindowFrame;
  QString peerId;
  const int modelNumber;

  double scale() const;

  // "cursor_position": "x" and "y" as decimal texts; throws std::invalid_argument otherwise.
  void updateCursorPosition(const nlohmann::ordered_json& evt, const QString& peerId);
  bool isConnIn2Secs();
  bool isPeerControlProtected() const;
  void updateDisplayOrigin(double ox, double oy, bool updateCursorPos = true);
  QRectF getVisibleRect() const;
  std::optional<QPointF> getRemotePosInRect(QPointF local) const;
  bool isInRemoteRect(QPointF local) const { return getRemotePosInRect(local).has_value(); }
  QCoro::Task<bool> move(double lx, double ly);
  void moveLocal();
  QCoro::Task<void> updatePan(QPointF delta, QPointF localPosition, bool touchMode);
  bool shouldBlock(double, double) const { return false; } // no area ignores touches
  void trySetRemoteWindowCoords();
  void clearRemoteWindowCoords();

  // Cursor shapes.
  void setId(const QString& id);
  QCoro::Task<void> updateCursorData(QString id, double hotx, double hoty, int width, int height, QByteArray rgba);
  void updateCursorId();
  // The current image (asks for the shape again when only its pixels are known); null for none.
  const QImage* image();
  QCoro::Task<std::optional<CursorShape>> fetchCursorShape(QString id);
  void disposeImages();
  // An ending window leaves its native cursors to its engine, which frees them: a call made to it
  // then would never be answered.
  void clear(bool deleteNativeCursors = true);

  // The native-cursor data of the current cursor (or of a built-in one) rescaled for the display
  // scale, as the custom-cursor builder takes it.
  std::optional<CustomCursorData> currentCustomCursorData(double scale);
  std::optional<CustomCursorData> predefinedCustomCursorData(bool forbidden, double scale);

  // CursorCacheModel
  QString nativeKey(const CustomCursorData& data, double scale) override;
  bool isKeyRegistered(const QString& key) const override { return m_registeredKeys.contains(key); }
  void restorePixels(const QString& cursorId) override;
  void addKey(const QString& key) override { m_registeredKeys.insert(key); }
  void registered(const CustomCursorData& data) override;
  void shown(const CustomCursorData& data, const QString& key) override;
  std::optional<QString> lastShownKey() const override { return m_lastShownKey; }

  void notifyListeners() { emit changed(); }

signals:
  void changed();

private:
  const QString& id() const { return m_id; }
  struct ImageEntry {
    QString id;
    QImage image;
    double hotx = 0;
    double hoty = 0;
  };
  FFI* owner() const { return m_parent.data(); }
  std::chrono::steady_clock::time_point now() const;
  std::shared_ptr<CursorData> dataForKey(const CustomCursorData& data) const;
  bool updateCache(int generation, const QByteArray& rgba, const QString& id, int w, int h, double hx, double hy);
  bool updateCurData();
  void switchedAway(const std::shared_ptr<CursorData>& data);
  void evictImages();
  void markUnavailable(int generation, const QString& id);
  QCoro::Task<void> restore(QString id, int generation);
  QCoro::Task<void> touchPan(QPointF delta, QPointF local);

  QPointer<FFI> m_parent;
  QPointer<AppContext> m_app;
  std::optional<std::chrono::steady_clock::time_point> m_firstPositionUpdate;
  std::chrono::steady_clock::time_point m_lastPeerMouse;

  QString m_id = QStringLiteral("-1");
  std::vector<ImageEntry> m_images; // oldest first
  std::optional<QImage> m_currentImage;
  std::map<QString, std::shared_ptr<CursorData>> m_cursorData;
  std::shared_ptr<CursorData> m_currentData;
  QSet<QString> m_registeredKeys;
  QSet<QString> m_registeredIds;
  QStringList m_pixelHolding; // oldest first
  QSet<QString> m_restoring;
  std::optional<QString> m_lastShownKey;
  std::optional<QString> m_unavailableId;
  int m_generation = 0;

  QStringList imageIds() const;
  const CursorData* cursorData(const QString& id) const;
  const QImage* currentImage() const { return m_currentImage ? &*m_currentImage : nullptr; }
  std::optional<QString> unavailableId() const { return m_unavailableId; }
  // The bounded caches.
  int imageCount() const { return int(m_images.size()); }
  QStringList pixelHoldingIds() const { return m_pixelHolding; }
  bool isRegisteredId(const QString& id) const { return m_registeredIds.contains(id); }
  int generation() const { return m_generation; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QStringList imageIds(const CursorModel& self) { return self.imageIds(); }
    static const QString& id(const CursorModel& self) { return self.id(); }
    static const CursorData* cursorData(const CursorModel& self, const QString& id) { return self.cursorData(id); }
    static const QImage* currentImage(const CursorModel& self) { return self.currentImage(); }
    static std::optional<QString> unavailableId(const CursorModel& self) { return self.unavailableId(); }
    static int imageCount(const CursorModel& self) { return self.imageCount(); }
    static QStringList pixelHoldingIds(const CursorModel& self) { return self.pixelHoldingIds(); }
    static bool isRegisteredId(const CursorModel& self, const QString& id) { return self.isRegisteredId(id); }
    static int generation(const CursorModel& self) { return self.generation(); }
  };
};

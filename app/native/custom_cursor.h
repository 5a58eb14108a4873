#pragma once
// Remote cursor images as native mouse cursors: each image at each scale is registered once with
// the custom-cursor plugin ("custom_cursor") under the cursor model's key and named by that key
// afterwards.

#include <QByteArray>
#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace uiengine {
class Engine;
class MethodChannel;
} // namespace uiengine

// What the builder reads of one cursor's data.
struct CustomCursorData {
  QString id;
  std::optional<QByteArray> pixels; // BGRA, rows packed; none once released
  int width = 0; // rounded up
  int height = 0;
  double hotX = 0;
  double hotY = 0;
};

// What the builder needs of the session's cursor model; the cursor model implements it.
class CursorCacheModel {
public:
  virtual ~CursorCacheModel() = default;
  virtual QString nativeKey(const CustomCursorData& data, double scale) = 0;
  virtual bool isKeyRegistered(const QString& key) const = 0;
  virtual void restorePixels(const QString& cursorId) = 0;
  virtual void addKey(const QString& key) = 0;
  virtual void registered(const CustomCursorData& data) = 0; // may release the pixels
  virtual void shown(const CustomCursorData& data, const QString& key) = 0;
  virtual std::optional<QString> lastShownKey() const = 0;
};

// A mouse cursor as the app names it: the "defer" cursor (the element below decides) or a
// registered custom cursor by key.
class MouseCursorRef {
public:
  static MouseCursorRef defer() { return {}; }
  static MouseCursorRef custom(QString key) { return MouseCursorRef(std::move(key)); }
  bool isDefer() const { return !m_key; }
  const std::optional<QString>& key() const { return m_key; }
  // The native cursor, once the plugin has it; none for defer or a key not (yet) registered.
  std::optional<QCursor> resolve(uiengine::Engine& engine) const;
  // Sets it on the widget (unsets for defer or an unknown key).
  void applyTo(QWidget& widget, uiengine::Engine& engine) const;
  bool operator==(const MouseCursorRef&) const = default;

private:
  MouseCursorRef() = default;
  explicit MouseCursorRef(QString key) : m_key(std::move(key)) {}
  std::optional<QString> m_key;
};

// The plugin's app side, per window (the engine's child, made on first use).
class CustomCursorPlatform : public QObject {
  Q_OBJECT
public:
  static CustomCursorPlatform& instanceFor(uiengine::Engine& engine);
  ~CustomCursorPlatform() override;
  // Throws std::invalid_argument, without sending, when the length is not width x height x 4; the
  // plugin's refusal fails the task with its PlatformError.
  QCoro::Task<void> registerCursor(QString name, QByteArray bgra, int width, int height, double hotX, double hotY);
  QCoro::Task<bool> deleteCursor(QString name);

private:
  explicit CustomCursorPlatform(uiengine::Engine& engine);
  std::unique_ptr<uiengine::MethodChannel> m_channel;
};

// The cursor to show for the data at the scale (see the header comment); the registration is
// started, not awaited. Pixels of the wrong length are refused with a debug line, and the cursor
// shown last stays.
MouseCursorRef buildCursorOfCache(uiengine::Engine& engine, CursorCacheModel& model,
                                  const std::optional<CustomCursorData>& data, double scale);
MouseCursorRef shownCursor(const CursorCacheModel& model);

#pragma once
// The window's UI state shared by its screens. One per window.

#include "foundation/rx.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

enum class SvcStatus { notReady, connecting, ready };
QString toString(SvcStatus status); // "SvcStatus.ready"

class StateGlobal {
public:
  int windowId = -1;
  Rx<bool> fullscreen{false};
  bool isMinimized = false;
  Rx<bool> isMaximized{false};
  Rx<bool> showTabBar{true};
  Rx<double> resizeEdgeSize{5.0};
  Rx<double> windowBorderWidth{0.0};
  Rx<SvcStatus> svcStatus{SvcStatus::notReady};
  Rx<int> videoConnCount{0};
  Rx<bool> isFocused{false};
  Rx<bool> isPortrait{false};
  Rx<QString> updateUrl;
  // The display form of the id a connection of this window last dialed; every dial notifies, the
  // same id again too, so that the connection page's fields show it however they were edited since.
  Rx<QString> dialedId;
  void noteDialedId(const QString& shown) {
    dialedId.update([&shown](QString& value) { value = shown; });
  }
  QString inputSource;
  Rx<std::map<QString, bool>> relativeMouseModeState;
  std::map<QString, std::map<int, std::optional<QString>>> lastResolutionGroupValues;

  // Hooks into the window: set full screen through the window controller; read the input source.
  std::function<void(int windowId, bool fullscreen)> requestWindowFullscreen;
  std::function<QString()> readInputSource;
  std::function<QCoro::Task<void>(QUuid sessionId, QString value)> writeInputSource;

  void setFullscreen(bool value, bool procWnd = true);
  void procFullscreenNative(bool procWnd);
  void setMaximized(bool value);
  double refreshResizeEdgeSize();
  int tabBarHeight() const { return fullscreen() ? 0 : 28; }

  QString getInputSource(bool force = false);
  // Writes the input source through the core, then reads it back; a failed write leaves the cache.
  QCoro::Task<void> setInputSource(QUuid sessionId, QString value);
  bool isInputSourceToolkit() { return getInputSource() == QLatin1String("Input source 2"); }

  void setLastResolutionGroupValue(const QString& peerId, int display, std::optional<QString> value);
  std::optional<QString> getLastResolutionGroupValue(const QString& peerId, int display) const;
  void resetLastResolutionGroupValues(const QString& peerId) { lastResolutionGroupValues[peerId] = {}; }
};

/*
 * Carries out the window's changes between normal, maximized and full screen, and caches the input
 * source and the last resolution values by peer and display. Full screen outranks maximized, and
 * the resize edge is worked out from both flags. The window and the core are reached through
 * function hooks, each tested before its call, so the object also works with none set.
 */
#include "context/state_global.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcState, "brisen.shell.state")

QString toString(SvcStatus status) {
  switch (status) {
  case SvcStatus::notReady: return QStringLiteral("SvcStatus.notReady");
  case SvcStatus::connecting: return QStringLiteral("SvcStatus.connecting");
  case SvcStatus::ready: return QStringLiteral("SvcStatus.ready");
  }
  return {};
}

void StateGlobal::setFullscreen(bool value, bool procWnd) {
  if (value == fullscreen()) return;
  // Set before procFullscreenNative, which reads the flag for the edge size and for the request to
  // the window.
  fullscreen.set(value);
  showTabBar.set(!value);
  procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool procWnd) {
  refreshResizeEdgeSize();
  qCDebug(lcState).nospace() << "fullscreen: " << fullscreen() << ", resizeEdgeSize: " << resizeEdgeSize();
  windowBorderWidth.set(0.0);
  if (procWnd && requestWindowFullscreen) requestWindowFullscreen(windowId, fullscreen());
}

void StateGlobal::setMaximized(bool value) {
  // In full screen the call is dropped whole, so isMaximized keeps the value it had on entering.
  if (fullscreen()) return;
  if (value != isMaximized()) {
    isMaximized.set(value);
    refreshResizeEdgeSize();
  }
  windowBorderWidth.set(0.0);
}

double StateGlobal::refreshResizeEdgeSize() {
  resizeEdgeSize.set(fullscreen() || isMaximized() ? 0.0 : 5.0);
  return resizeEdgeSize();
}

QString StateGlobal::getInputSource(bool force) {
  // An empty cache counts as not read yet, so an empty answer is asked for again next time.
  if (!force && !inputSource.isEmpty()) return inputSource;
  if (readInputSource) inputSource = readInputSource();
  return inputSource;
}

void StateGlobal::setLastResolutionGroupValue(const QString& peerId, int display, std::optional<QString> value) {
  lastResolutionGroupValues[peerId][display] = std::move(value);
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString& peerId, int display) const {
  auto peer = lastResolutionGroupValues.find(peerId);
  if (peer == lastResolutionGroupValues.end()) return std::nullopt;
  auto entry = peer->second.find(display);
  if (entry == peer->second.end()) return std::nullopt;
  return entry->second;
}

QCoro::Task<void> StateGlobal::setInputSource(QUuid sessionId, QString value) {
  // The write has to finish first, or the read below could cache the old source.
  if (writeInputSource) co_await writeInputSource(sessionId, value);
  if (readInputSource) inputSource = readInputSource();
}

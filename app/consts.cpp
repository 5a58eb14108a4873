/*
 * Maps launch numbers to window kinds and kinds to readable names, relying on the numeric values
 * of the enumerators.
 */
#include "consts.h"

WindowType windowTypeFromInt(long long type) {
  if (type >= 0 && type <= 5) return static_cast<WindowType>(type);
  return WindowType::Unknown;
}

QString toString(WindowType type) {
  // Indexed by enumerator value, so the order must follow the enum: ViewCamera is 3 and picks the
  // fourth name.
  static constexpr const char* names[] = {"Main", "RemoteDesktop", "FileTransfer", "ViewCamera", "PortForward", "Terminal", "Unknown"};
  return QStringLiteral("WindowType.") + QLatin1String(names[static_cast<int>(type)]);
}

QString toString(DesktopType type) {
  static constexpr const char* names[] = {"main", "remote", "fileTransfer", "viewCamera", "cm", "portForward", "terminal"};
  return QStringLiteral("DesktopType.") + QLatin1String(names[static_cast<int>(type)]);
}

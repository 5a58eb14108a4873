#include "common/window_titles.h"

#include "main/app_context.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWindowTitles, "brisen.shell.titles")

QString brisenNomeExibicao(const QString& name) {
  return name == QLatin1String("BrisenDesk") ? QStringLiteral("Brisen Viri") : name;
}

QString windowNameOf(const QString& displayName, std::optional<WindowType> kind) {
  switch (kind.value_or(WindowType::Unknown)) {
  case WindowType::FileTransfer: return QStringLiteral("File Transfer - ") + displayName;
  case WindowType::ViewCamera: return QStringLiteral("View Camera - ") + displayName;
  case WindowType::PortForward: return QStringLiteral("Port Forward - ") + displayName;
  case WindowType::RemoteDesktop: return QStringLiteral("Remote Desktop - ") + displayName;
  default: return displayName; // the main window, terminals and windows of no kind
  }
}

QString getWindowName(AppContext& app, std::optional<WindowType> overrideType) {
  QString name;
  try {
    name = brisenNomeExibicao(app.platformFFI().ffiBind().mainGetAppNameSync());
  } catch (const std::exception& e) {
    // A title is no reason to fail a window: it goes without the name.
    qCDebug(lcWindowTitles) << "mainGetAppNameSync failed:" << e.what();
  }
  return windowNameOf(name, overrideType ? overrideType : app.currentWindowType());
}

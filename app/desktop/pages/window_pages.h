#pragma once
// The top page of the main, connection-manager and install windows. Each page fills in as its
// subsystem lands; until then it shows the window's name.

#include <QString>

class QWidget;

enum class WindowPageKind { DesktopTabPage, DesktopServerPage, InstallPage, SessionTabPage };

QWidget* makeWindowPage(WindowPageKind kind, const QString& title);

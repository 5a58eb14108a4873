#pragma once
// A window's top page whose subsystem has not landed yet (the install window's): it shows the
// window's name.

#include <QString>

class QWidget;

enum class WindowPageKind { DesktopTabPage, InstallPage, SessionTabPage };

QWidget* makeWindowPage(WindowPageKind kind, const QString& title);

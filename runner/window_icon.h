#pragma once
// The icon of the runner's windows: the app's own icon file when it ships one, else the program's.

#include <QIcon>
#include <QString>

// The identifier of the program's own icon (the fallback).
inline constexpr int kProgramIconResource = 101;

// Loads data/engine_assets/assets/icon.ico beside the program, once, and caches it. A missing or
// unreadable file, a folder or a symbolic link gives a null icon.
QIcon LoadWindowIcon();
QIcon LoadWindowIcon(const QString& programPath);
void DestroyCachedWindowIcon();

// The program's own icon, drawn rather than shipped as a file.
QIcon ProgramIconResource();

#pragma once
// The install page's checks of the chosen folder: a folder that already holds something (hidden
// entries count) is worth a warning, unless it is the current installation, which a reinstall
// overwrites as intended. Paths compare by this computer's own rules (PathUtil), cleaned.

#include <QLabel>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

class AppContext;

// The folder could not be inspected (a file in its place, no permission to list it).
class DirectoryInspectionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// True when the folder exists, holds at least one entry and is not the current installation; a
// missing folder needs none. Throws DirectoryInspectionError when the folder cannot be read.
QCoro::Task<bool> needsDirectoryWarning(AppContext& app, QString path);

// Whether installing may go on: at once for a folder that needs no warning, else as the user
// answers the warning. A folder that cannot be inspected shows the error and answers false.
// `mounted` tells whether the page that asks is still shown.
QCoro::Task<bool> confirmInstallDirectory(AppContext& app, QString path, std::function<bool()> mounted);

// A modal dialog with the message: "Warning" with "Cancel" and "Continue" (true only for
// "Continue"), or, as an error, "Error" with "OK". Any other way out answers false.
QCoro::Task<bool> showDirectoryDialog(AppContext& app, QString message, bool isError = false);

// The line under the path field that shows the warning ahead of time, for one path: nothing while
// the check runs or when no warning is needed, the warning in dark orange, or "Error: ..." in the
// error colour when the folder cannot be inspected.
class InstallDirectoryWarning : public QLabel {
  Q_OBJECT
public:
  InstallDirectoryWarning(AppContext& app, QString path, QWidget* parent = nullptr);
};

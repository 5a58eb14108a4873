#pragma once
// Installing the program on this machine, as the install page asks: the program's folder (the one
// that holds this library, the build's bin/) copied into a chosen folder, the installation recorded
// in the config folder, menu and desktop entries, the stand-in printer driver, and the service
// registered through the installed program's own "--service-control". Nothing already in the chosen
// folder is deleted; files of the same name are replaced.
//
// The record makes the installed copy know itself: the copy running from the recorded folder is
// "installed", and the folder is what a later installation proposes.

#include <QString>

#include <mutex>
#include <optional>
#include <string>

namespace core {

class CoreInstaller {
public:
  struct Paths {
    QString configDir; // where the record lives
    QString programDir; // the folder of the running program (this library's folder)
  };

  // What the options text asks for: the words " startmenu", " desktopicon" and " printer".
  struct Options {
    bool startMenu = false;
    bool desktopIcon = false;
    bool printer = false;
    static Options parse(const std::string& text);
  };

  CoreInstaller(Paths paths, std::string appName);

  // The folder of the library this code is in: bin/ of a build, the installation's folder.
  static QString runningProgramDir();

  // Installs into `folder`; throws std::runtime_error with a message for the user when it cannot
  // (a relative path, a folder inside the running program's, a file in the way, a copy or the
  // service registration failing). The program is started afterwards unless starting is held.
  void installMe(const std::string& options, const std::string& folder);
  // Starts the running program's own copy, not installed, and ends this process (unless held).
  void runWithoutInstall();

  // The recorded installation's folder, else the proposed one under the user's data folder.
  QString installPath() const;
  // Whether the program that runs is the recorded installation.
  bool isInstalled() const;
  bool printerInstalled() const;

  // Tests: nothing is started and the process never ends; what would have started is logged.
  void holdPrograms(bool hold);
  bool programsHeld() const;

  // The text of "<app>.desktop" for a program; throws for a path that a desktop entry cannot hold.
  static std::string desktopEntry(const std::string& appName, const QString& program);

private:
  QString recordPath() const;
  std::optional<QString> recordedFolder() const;
  void writeRecord(const QString& folder, bool printer);
  void copyProgram(const QString& to) const;
  // Copies the program into a staging folder inside `folder` and swaps its entries in only once
  // the copy is whole; a failure leaves the former installation as it was.
  void installFiles(const QString& folder) const;
  void writeDesktopEntry(const QString& folder, const QString& program, bool executable) const;
  void registerService(const QString& program) const;
  // Starts the program detached; then, unless held, ends this process.
  void startAndEnd(const QString& program, const char* why);

  Paths paths_;
  std::string appName_;
  mutable std::mutex mutex_;
  bool held_ = false;
};

} // namespace core

/*
 * Puts a copy of the running program's folder into a chosen folder, records that in install.json,
 * adds desktop entries, has the new copy register its service, then starts it and ends this
 * process. installMe runs these steps in that order: the service and the start need the copied
 * files, and ending the process comes last. The record is what later calls read to tell where the
 * installation is and whether this copy is the installed one. A failing step throws
 * std::runtime_error and skips the rest; only a failed start is just logged. The hold flag, kept
 * under the mutex, suppresses that final start and end.
 */
#include "install/core_installer.h"

#include "stores/core_domain_log.h"
#include "stores/core_json_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <dlfcn.h>
#include <stdio.h>

#include <stdexcept>

namespace core {
namespace {

using json = nlohmann::ordered_json;

// The program file in every copy of the program's folder.
const QString kProgramName = QStringLiteral("BrisenDesk");
// One minute; registerService blocks its caller for up to this long before it kills the program.
constexpr int kServiceControlTimeoutMs = 60000;

[[noreturn]] void refuse(const QString& message) { throw std::runtime_error(message.toStdString()); }

// The path with every part that exists resolved (links followed), the rest appended as it is: a
// folder that is yet to be made compares like one that exists.
QString resolvedPath(const QString& path) {
  // Peels missing names off the end until something exists. With /home/link pointing to /data,
  // "/home/link/new/app" leaves "/home/link" and the rest "new", "app", and the result is
  // "/data/new/app".
  QString existing = QDir::cleanPath(path);
  QStringList rest;
  while (!QFileInfo::exists(existing)) {
    const QFileInfo info(existing);
    // A path that is its own parent cannot be shortened further; without this the loop would not
    // end.
    if (info.path() == existing) break;
    rest.prepend(info.fileName());
    existing = info.path();
  }
  QString resolved = QFileInfo(existing).canonicalFilePath();
  if (resolved.isEmpty()) resolved = existing;
  for (const QString& part : rest) resolved += (resolved.endsWith(u'/') ? QString() : QStringLiteral("/")) + part;
  return QDir::cleanPath(resolved);
}

// Both paths must already be resolved. The added slash keeps siblings apart: "/opt/app2" is not
// inside "/opt/app", though it starts with the same letters.
bool sameOrInside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The app's name becomes a folder and a file name: one plain name, no control characters.
bool usableName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  // Read as unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below
  // 0x20 and refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// An argument of an Exec line: quoted, its reserved characters escaped, then escaped again as a
// desktop entry's string value; "%" is doubled so it is no field code.
QString execArgument(const QString& argument) {
  // The order of the passes matters: a "$" first becomes "\$", then the doubling makes it "\\$",
  // and one backslash ends up as four. Doubling first would leave the added escapes single.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted += u'"';
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  quoted.replace(u'%', QStringLiteral("%%"));
  return quoted;
}

bool hasControl(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

// QSaveFile collects the content in a temporary file, so a failed write leaves an earlier file at
// the path as it was. Permissions are set by path, once the file has its final name.
void writeFileAtomically(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !commitWhole(file))
    refuse(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
  QFile::setPermissions(path, permissions);
}

} // namespace

// Words match exactly and in any order; unknown ones are ignored. " printer" sets only the printer
// option, since empty parts are skipped.
CoreInstaller::Options CoreInstaller::Options::parse(const std::string& text) {
  Options options;
  for (const QString& word : QString::fromStdString(text).split(u' ', Qt::SkipEmptyParts)) {
    if (word == QLatin1String("startmenu")) options.startMenu = true;
    else if (word == QLatin1String("desktopicon")) options.desktopIcon = true;
    else if (word == QLatin1String("printer")) options.printer = true;
  }
  return options;
}

CoreInstaller::CoreInstaller(Paths paths, std::string appName) : paths_(std::move(paths)), appName_(std::move(appName)) {}

QString CoreInstaller::runningProgramDir() {
  // Asks the loader which file holds this very function, so a library loaded by another executable
  // finds its own folder. The executable's folder is the fallback.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&CoreInstaller::runningProgramDir), &info) && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
  return QCoreApplication::applicationDirPath();
}

QString CoreInstaller::recordPath() const { return paths_.configDir + QStringLiteral("/install.json"); }

// A missing, non-text or empty "path" counts as no installation. The type is tested first because
// get_ref throws on another kind of value.
std::optional<QString> CoreInstaller::recordedFolder() const {
  const json record = readJsonObjectFile(recordPath(), false);
  const auto it = record.find("path");
  if (it == record.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// An earlier installation's folder wins over the default, which is the app's name inside the
// user's data folder.
QString CoreInstaller::installPath() const {
  if (auto folder = recordedFolder()) return *folder;
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' + QString::fromStdString(appName_);
}

// True only for the copy that runs from the recorded folder: a copy started elsewhere answers
// false even when an installation exists. Resolving both sides makes a path through a link compare
// equal.
bool CoreInstaller::isInstalled() const {
  const auto folder = recordedFolder();
  return folder && resolvedPath(*folder) == resolvedPath(paths_.programDir);
}

bool CoreInstaller::printerInstalled() const {
  const json record = readJsonObjectFile(recordPath(), false);
  const auto it = record.find("printer");
  // Only the JSON boolean true counts; the text "true" or the number 1 does not.
  return it != record.end() && *it == true;
}

void CoreInstaller::holdPrograms(bool hold) {
  std::lock_guard lock(mutex_);
  held_ = hold;
}

bool CoreInstaller::programsHeld() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void CoreInstaller::writeRecord(const QString& folder, bool printer) {
  // Starts from the stored record so that its other keys survive. "printer" is only ever set here,
  // so a reinstall without that option keeps an earlier true.
  json record = readJsonObjectFile(recordPath(), false);
  record["path"] = folder.toStdString();
  if (printer) record["printer"] = true;
  if (!writeJsonFileAtomically(recordPath(), record)) refuse(QStringLiteral("Cannot record the installation"));
}

std::string CoreInstaller::desktopEntry(const std::string& appName, const QString& program) {
  const QString name = QString::fromStdString(appName);
  // A line break in the name or path would otherwise start a line of its own in the entry and
  // could add a key to it.
  if (hasControl(program) || hasControl(name)) refuse(QStringLiteral("A desktop entry cannot name this program"));
  QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
  text += QStringLiteral("Name=") + name + u'\n';
  text += QStringLiteral("Exec=") + execArgument(program) + u'\n';
  text += QStringLiteral("Terminal=false\nCategories=Network;RemoteAccess;\n");
  return text.toStdString();
}

// Walks the whole tree, hidden entries included, and stops at the first failure by throwing. What
// was copied by then stays, and installFiles clears it away.
void CoreInstaller::copyProgram(const QString& to) const {
  const QDir from(paths_.programDir);
  QDirIterator it(paths_.programDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    const QFileInfo info = it.fileInfo();
    const QString target = to + u'/' + from.relativeFilePath(source);
    if (info.isDir() && !info.isSymLink()) {
      if (!QDir().mkpath(target)) refuse(QStringLiteral("Cannot create %1").arg(target));
      continue;
    }
    if (!QDir().mkpath(QFileInfo(target).path())) refuse(QStringLiteral("Cannot create %1").arg(QFileInfo(target).path()));
    // isSymLink is asked besides exists because a link whose target is gone does not "exist", yet
    // it would still be in the way of the copy.
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink()) refuse(QStringLiteral("A folder is in the way of %1").arg(target));
    // A file of the same name is an older copy: replaced, as a reinstall does.
    if ((existing.exists() || existing.isSymLink()) && !QFile::remove(target))
      refuse(QStringLiteral("Cannot replace %1").arg(target));
    // A link is copied as the file it names: the installation must not depend on the build folder.
    if (!QFile::copy(source, target)) refuse(QStringLiteral("Cannot copy %1 to %2").arg(source, target));
  }
}

namespace {

// The system call replaces an existing file and never falls back to copying, unlike QFile::rename.
// It therefore fails across file systems, and callers must keep both paths on one.
bool renamePath(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool existsOrLinks(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// A link to a folder is removed as a link; going into it would delete the files it points to.
void removePath(const QString& path) {
  const QFileInfo info(path);
  if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
  else QFile::remove(path);
}

} // namespace

// Works in two phases: the full copy goes to a staging folder first, then its top-level entries
// are swapped in one by one. Both helper folders lie inside the target folder, which keeps the
// renames on one file system.
void CoreInstaller::installFiles(const QString& folder) const {
  const QString staging = folder + QStringLiteral("/.install-staging");
  const QString previous = folder + QStringLiteral("/.install-previous");
  // Left over by an installation that ended with the process.
  removePath(staging);
  removePath(previous);
  try {
    copyProgram(staging);
  } catch (...) {
    // No entry of the installation has been touched yet, so dropping the staging folder is all the
    // undoing needed.
    removePath(staging);
    throw;
  }
  // Each entry is one rename (the same file system): the old one aside, the new one in. The user's
  // own entries of the folder stay where they are.
  const QStringList names =
      QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  // Names whose new entry is in place, in order; the rollback below relies on it. Errors are kept
  // as text instead of thrown, so that each one passes through that rollback.
  QStringList swapped;
  QString failure;
  if (!QDir().mkpath(previous)) failure = QStringLiteral("Cannot create %1").arg(previous);
  for (const QString& name : names) {
    if (!failure.isEmpty()) break;
    const QString target = folder + u'/' + name;
    const bool hadOld = existsOrLinks(target);
    if (hadOld && !renamePath(target, previous + u'/' + name)) {
      failure = QStringLiteral("Cannot replace %1").arg(target);
      break;
    }
    if (!renamePath(staging + u'/' + name, target)) {
      // This name is not in the swapped list yet, so the rollback would miss it; its old entry
      // goes back here.
      if (hadOld) renamePath(previous + u'/' + name, target);
      failure = QStringLiteral("Cannot replace %1").arg(target);
      break;
    }
    swapped << name;
  }
  if (!failure.isEmpty()) {
    // With entries a, b, c and a failure at c, this undoes b and then a: the new entry is removed
    // first to free the name, then the old one returns. An entry that had no predecessor is just
    // removed.
    for (auto it = swapped.crbegin(); it != swapped.crend(); ++it) {
      const QString target = folder + u'/' + *it;
      removePath(target);
      if (existsOrLinks(previous + u'/' + *it) && !renamePath(previous + u'/' + *it, target))
        qCWarning(lcCoreDomain).noquote() << "could not put back" << target << "; it is in" << previous;
    }
    removePath(staging);
    if (QDir(previous).isEmpty()) removePath(previous);
    refuse(failure);
  }
  // The old entries go only after every swap has succeeded; until then they are what a rollback
  // restores.
  removePath(previous);
  removePath(staging);
}

void CoreInstaller::writeDesktopEntry(const QString& folder, const QString& program, bool executable) const {
  if (!QDir().mkpath(folder)) refuse(QStringLiteral("Cannot create %1").arg(folder));
  const QString path = folder + u'/' + QString::fromStdString(appName_) + QStringLiteral(".desktop");
  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                         QFileDevice::ReadOther;
  // A launcher on the desktop is started only when it may be executed.
  if (executable) permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  writeFileAtomically(path, QByteArray::fromStdString(desktopEntry(appName_, program)), permissions);
}

// Runs the newly installed copy, not this process, so its files must be in place.
void CoreInstaller::registerService(const QString& program) const {
  QProcess process;
  process.setProgram(program);
  process.setArguments({QStringLiteral("--service-control"), QStringLiteral("create-service-with-rollback"),
                        QString::fromStdString(appName_), program});
  // Without input to read, the program cannot sit waiting for an answer.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start();
  // Also false when the program did not start at all. After a kill, the second wait lets the
  // process end before its QProcess is destroyed.
  if (!process.waitForFinished(kServiceControlTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    refuse(QStringLiteral("The service could not be registered: %1").arg(process.errorString()));
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    refuse(QStringLiteral("The service could not be registered: error %1").arg(process.exitCode()));
}

void CoreInstaller::startAndEnd(const QString& program, const char* why) {
  if (programsHeld()) {
    qCInfo(lcCoreDomain).noquote() << why << "held, not starting" << program;
    return;
  }
  // Detached, so the new program outlives this one. If it does not start, the function returns
  // early and this process keeps running.
  if (!QProcess::startDetached(program, {})) {
    qCWarning(lcCoreDomain).noquote() << why << "could not start" << program;
    return;
  }
  // The quit is queued to the application object's thread, so this function may be called from
  // another thread and returns without waiting for it.
  qCInfo(lcCoreDomain).noquote() << why << "started" << program << "; this process ends";
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void CoreInstaller::installMe(const std::string& optionsText, const std::string& folderText) {
  const QString given = QString::fromStdString(folderText);
  // These checks come before anything is written, so a refused request leaves the disk unchanged.
  if (given.isEmpty() || QDir::isRelativePath(given)) refuse(QStringLiteral("The installation folder must be an absolute path"));
  if (!usableName(appName_)) refuse(QStringLiteral("The app name cannot name a folder"));
  const QString folder = QDir::cleanPath(given);
  // The copy would otherwise walk into its own output. For a program in "/opt/app", "/opt/app/new"
  // is refused and "/opt/app2" accepted.
  if (sameOrInside(resolvedPath(folder), resolvedPath(paths_.programDir)))
    refuse(QStringLiteral("The installation folder is inside the running program's folder"));
  const QFileInfo info(folder);
  if (info.exists() && !info.isDir()) refuse(QStringLiteral("%1 is not a folder").arg(folder));
  if (!QDir().mkpath(folder)) refuse(QStringLiteral("Cannot create %1").arg(folder));

  const Options options = Options::parse(optionsText);
  qCInfo(lcCoreDomain).noquote() << "installing into" << folder;
  installFiles(folder);
  // Written only once the files are in place, so a failed copy keeps the earlier record. A failure
  // in a later step leaves this one standing.
  writeRecord(folder, options.printer);
  const QString program = folder + u'/' + kProgramName;
  if (options.startMenu)
    writeDesktopEntry(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation), program, false);
  if (options.desktopIcon)
    writeDesktopEntry(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), program, true);
  if (options.printer) qCInfo(lcCoreDomain) << "the stand-in printer driver is installed";
  registerService(program);
  qCInfo(lcCoreDomain).noquote() << "installed into" << folder;
  startAndEnd(program, "the installation");
}

void CoreInstaller::runWithoutInstall() {
  // Copies and records nothing; it starts the program file of the current folder under the same
  // hold rule as an installation.
  startAndEnd(paths_.programDir + u'/' + kProgramName, "running without installing:");
}

} // namespace core

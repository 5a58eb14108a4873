#pragma once
// Paths as text in either style, Windows or POSIX, whatever the platform the program runs on: the
// two sides of a file transfer may follow different rules. std::filesystem and QDir follow the
// running platform, so neither serves the other side. Relative paths resolve against ".", never
// against the process's working directory.
//
// Windows rules: "\" and "/" both separate, "\" is written; a root is "C:\" (any letter), "\\server\share"
// or a leading separator; names compare without letter case. POSIX rules: only "/" separates, and a
// backslash is part of a name.

#include <QString>
#include <QStringList>

namespace PathUtil {

// The rules of this computer's file system: the local side of a transfer follows them.
#ifdef Q_OS_WIN
inline constexpr bool kLocalIsWindows = true;
#else
inline constexpr bool kLocalIsWindows = false;
#endif

// The second part is appended with the style's separator unless the first ends with one; an absolute
// second part replaces the first (one beginning with a separator keeps the first's drive on Windows).
QString join(const QString& first, const QString& second, bool isWindows);
// The root (when there is one) first, then the components; empty components are dropped, "." and
// ".." are kept.
QStringList split(const QString& path, bool isWindows);
// The parent; the root's parent is the root, a single relative name's is ".".
QString dirname(const QString& path, bool isWindows);
// Without "." components, with ".." folded where it can be, and with the style's separator.
QString normalize(const QString& path, bool isWindows);
bool isAbsolute(const QString& path, bool isWindows);
// The path as seen from `from`: "." for the same path. Throws std::invalid_argument when there is no
// such path (one side absolute and the other not, or `from` climbs above what they share).
QString relative(const QString& path, const QString& from, bool isWindows);
// True only for a path strictly below `parent`.
bool isWithin(const QString& parent, const QString& path, bool isWindows);
// One or more characters, none of them a separator of the style (Windows: none of <>:"/\|?* either;
// POSIX: no NUL).
bool validName(const QString& name, bool isWindows);
// The source path relative to the source root, rebuilt under the destination root.
QString getOtherSidePath(const QString& sourceRoot, const QString& sourcePath, bool sourceIsWindows,
                         const QString& destinationRoot, bool destinationIsWindows);

} // namespace PathUtil

// The pseudo-paths under which an Android peer shows its document trees.
namespace AndroidDocuments {
bool isPath(const QString& path); // begins with "/@tavrisol/"
bool isRoot(const QString& path); // "/@tavrisol/tree/<a>/<b>", exactly
} // namespace AndroidDocuments

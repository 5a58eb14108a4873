/*
 * Takes paths apart and rebuilds them as plain text under the rules chosen by isWindows, without
 * touching a file system. Nearly everything rests on parsePath, which separates the root found by
 * rootLength from the non-empty components. Functions that compare or clean paths then fold "."
 * and ".." with foldParts, and buildPath puts the pieces together again. getOtherSidePath combines
 * these steps to carry a path from one side's style to the other's.
 */
#include "foundation/path_util.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {

bool pathSeparator(QChar c, bool isWindows) { return c == u'/' || (isWindows && c == u'\\'); }

QChar styleSeparator(bool isWindows) { return isWindows ? u'\\' : u'/'; }

bool driveLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The length of the path's root: "/" (POSIX); "C:\", "\\server\share" or a leading separator (Windows).
qsizetype rootLength(const QString& path, bool isWindows) {
  if (path.isEmpty()) return 0;
  if (!isWindows) return path[0] == u'/' ? 1 : 0;
  if (path[0] == u'/') return 1;
  if (path[0] == u'\\') {
    if (path.size() < 2 || path[1] != u'\\') return 1;
    // A network share: the server and the share belong to the root.
    qsizetype index = path.indexOf(u'\\', 2);
    // For "\\srv\share\dir" the separators after the server and the share are at 5 and 11, so the
    // root is the first 11 characters, without a trailing separator.
    if (index > 0) {
      index = path.indexOf(u'\\', index + 1);
      if (index > 0) return index;
    }
    // With no separator after the share, or no share at all, the whole text is the root.
    return path.size();
  }
  // A drive without a separator after it, as in "C:x", has no root and counts as relative.
  if (path.size() < 3 || !driveLetter(path[0]) || path[1] != u':' || !pathSeparator(path[2], true)) return 0;
  return 3;
}

struct PathParts {
  QString root; // as written
  QStringList parts; // non-empty components
};

PathParts parsePath(const QString& path, bool isWindows) {
  PathParts out;
  const qsizetype rootEnd = rootLength(path, isWindows);
  out.root = path.left(rootEnd);
  qsizetype start = rootEnd;
  // Runs one step past the last character so that the final component is stored too; the i > start
  // test drops the empty ones in "a//b".
  for (qsizetype i = rootEnd; i <= path.size(); ++i) {
    if (i < path.size() && !pathSeparator(path[i], isWindows)) continue;
    if (i > start) out.parts << path.mid(start, i - start);
    start = i + 1;
  }
  return out;
}

// One spelling for Windows roots, so that "C:/" and "C:\" compare as equal.
QString normalizedRoot(const QString& root, bool isWindows) {
  if (!isWindows) return root;
  QString out = root;
  out.replace(u'/', u'\\');
  return out;
}

QString buildPath(const QString& root, const QStringList& parts, bool isWindows) {
  if (parts.isEmpty()) return root;
  const QString body = parts.join(styleSeparator(isWindows));
  // "C:\" already ends with a separator, while a share root such as "\\srv\share" needs one added
  // before the body.
  if (root.isEmpty() || pathSeparator(root.back(), isWindows)) return root + body;
  return root + styleSeparator(isWindows) + body;
}

// Folded components: "." dropped, ".." taking the one before it (kept at the start of a relative path).
QStringList foldParts(const QStringList& parts, bool absolute) {
  QStringList out;
  for (const QString& part : parts) {
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      // A ".." already kept cannot be cancelled by another. Relative "a/../../b" folds to "../b",
      // the same components under a root to "b".
      if (!out.isEmpty() && out.back() != QLatin1String("..")) {
        out.pop_back();
        continue;
      }
      if (absolute) continue; // nothing is above a root
    }
    out << part;
  }
  return out;
}

bool samePart(const QString& a, const QString& b, bool isWindows) {
  return a.compare(b, isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

} // namespace

namespace PathUtil {

bool isAbsolute(const QString& path, bool isWindows) { return rootLength(path, isWindows) > 0; }

QString join(const QString& first, const QString& second, bool isWindows) {
  if (second.isEmpty()) return first;
  if (first.isEmpty()) return second;
  if (isAbsolute(second, isWindows)) {
    // "\x" after "C:\y" stays on drive C:.
    const qsizetype secondRoot = rootLength(second, isWindows);
    const qsizetype firstRoot = rootLength(first, isWindows);
    // Root lengths tell the cases apart: 1 is a lone leading separator, 3 a drive root. Any other
    // absolute second part replaces the first entirely.
    if (isWindows && secondRoot == 1 && firstRoot == 3) return first.left(2) + second;
    return second;
  }
  if (pathSeparator(first.back(), isWindows)) return first + second;
  return first + styleSeparator(isWindows) + second;
}

QStringList split(const QString& path, bool isWindows) {
  PathParts p = parsePath(path, isWindows);
  // The root goes in as written, so joining the pieces in order starts from an absolute path
  // again.
  if (!p.root.isEmpty()) p.parts.prepend(p.root);
  return p.parts;
}

QString dirname(const QString& path, bool isWindows) {
  PathParts p = parsePath(path, isWindows);
  // With one component or none, only the root is left: "/a" and "/" both give "/".
  if (p.parts.size() <= 1) return p.root.isEmpty() ? QStringLiteral(".") : p.root;
  // A trailing separator makes no component, so "/a/b/" gives "/a" just as "/a/b" does.
  p.parts.pop_back();
  return buildPath(p.root, p.parts, isWindows);
}

QString normalize(const QString& path, bool isWindows) {
  const PathParts p = parsePath(path, isWindows);
  const QString root = normalizedRoot(p.root, isWindows);
  const QString out = buildPath(root, foldParts(p.parts, !root.isEmpty()), isWindows);
  // Everything may fold away, as in "a/..", and an empty text would not name a directory.
  return out.isEmpty() ? QStringLiteral(".") : out;
}

namespace {

struct NormalParts {
  QString root;
  QStringList parts;
};

// Folds as normalize does but keeps the components apart, so that relative and isWithin compare
// whole names: "/ab" is not taken to be inside "/a".
NormalParts normalParts(const QString& path, bool isWindows) {
  const PathParts p = parsePath(path, isWindows);
  NormalParts out{normalizedRoot(p.root, isWindows), {}};
  out.parts = foldParts(p.parts, !out.root.isEmpty());
  return out;
}

} // namespace

QString relative(const QString& path, const QString& from, bool isWindows) {
  const NormalParts to = normalParts(path, isWindows);
  const NormalParts base = normalParts(from, isWindows);
  if (to.root.isEmpty() != base.root.isEmpty())
    throw std::invalid_argument("Unable to find a path to \"" + path.toStdString() + "\" from \"" +
                                from.toStdString() + "\"");
  // No relative path leads from one drive or share to another, so the caller gets the normalized
  // absolute path.
  if (!samePart(to.root, base.root, isWindows)) return normalize(path, isWindows);
  qsizetype common = 0;
  while (common < to.parts.size() && common < base.parts.size() &&
         samePart(to.parts[common], base.parts[common], isWindows))
    ++common;
  QStringList out;
  for (qsizetype i = common; i < base.parts.size(); ++i) {
    // Going back out of a ".." would need the name of the directory it left, which the text does
    // not tell.
    if (base.parts[i] == QLatin1String(".."))
      throw std::invalid_argument("Unable to find a path to \"" + path.toStdString() + "\" from \"" +
                                  from.toStdString() + "\"");
    out << QStringLiteral("..");
  }
  // From "/a/d" to "/a/b/c" one component is shared, "d" costs one "..", and the rest is appended:
  // "../b/c".
  for (qsizetype i = common; i < to.parts.size(); ++i) out << to.parts[i];
  return out.isEmpty() ? QStringLiteral(".") : out.join(styleSeparator(isWindows));
}

bool isWithin(const QString& parent, const QString& path, bool isWindows) {
  const NormalParts outer = normalParts(parent, isWindows);
  const NormalParts inner = normalParts(path, isWindows);
  if (outer.root.isEmpty() != inner.root.isEmpty() || !samePart(outer.root, inner.root, isWindows)) return false;
  // Equal length means at best the same path, which is not strictly below.
  if (inner.parts.size() <= outer.parts.size()) return false;
  for (qsizetype i = 0; i < outer.parts.size(); ++i)
    if (!samePart(outer.parts[i], inner.parts[i], isWindows)) return false;
  // A matching prefix is not enough for relative paths: "../.." starts with the parts of ".." yet
  // climbs above it.
  return inner.parts[outer.parts.size()] != QLatin1String("..");
}

bool validName(const QString& name, bool isWindows) {
  if (name.isEmpty()) return false;
  static constexpr char16_t kWindowsForbidden[] = u"<>:\"/\\|?*";
  for (QChar c : name) {
    if (isWindows) {
      // The array ends with the literal's own NUL, which the f != 0 test leaves out of the
      // comparison.
      for (char16_t f : kWindowsForbidden)
        if (f != 0 && c == QChar(f)) return false;
    } else if (c == u'/' || c == QChar(0)) {
      return false;
    }
  }
  return true;
}

QString getOtherSidePath(const QString& sourceRoot, const QString& sourcePath, bool sourceIsWindows,
                         const QString& destinationRoot, bool destinationIsWindows) {
  // Throws std::invalid_argument, as relative does, when one source path is absolute and the other
  // is not.
  const QString rel = relative(sourcePath, sourceRoot, sourceIsWindows);
  QString out = destinationRoot;
  // Split by the source's rules and joined by the destination's: "C:\src\a\b.txt" under "C:\src"
  // becomes "/dst/a/b.txt" for the POSIX root "/dst".
  for (const QString& part : split(rel, sourceIsWindows)) out = join(out, part, destinationIsWindows);
  return out;
}

} // namespace PathUtil

namespace AndroidDocuments {

bool isPath(const QString& path) { return path.startsWith(QLatin1String("/@tavrisol/")); }

bool isRoot(const QString& path) {
  // Exactly two non-empty segments must follow "tree", so a path to something deeper in the tree
  // does not match.
  static const QRegularExpression kRoot(QStringLiteral("^/@tavrisol/tree/[^/]+/[^/]+$"));
  return kRoot.match(path).hasMatch();
}

} // namespace AndroidDocuments

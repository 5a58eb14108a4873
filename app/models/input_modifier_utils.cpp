/*
 * Turns text typed or pasted into a terminal into the characters to send. A paste goes straight to
 * the paste path; other text gets the Ctrl mapping and then the Alt prefix, provided it is a
 * single printable character, and otherwise passes through as it came. All functions here work on
 * their arguments alone and keep no state.
 */
#include "models/input_modifier_utils.h"

#include <QTextBoundaryFinder>

namespace {

// The number of grapheme clusters, stopping at two.
int terminalGraphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1 && count < 2) ++count;
  return count;
}

} // namespace

QString prepareTerminalInputPayload(const QString& text, bool alt, bool bracketedPaste, bool ctrl,
                                    TerminalInputSource source) {
  if (source == TerminalInputSource::paste) return terminalPastePayload(text, bracketedPaste);
  if ((ctrl || alt) && shouldApplyTerminalInputModifiers(text)) return applyTerminalInputModifiers(text, alt, ctrl);
  return text;
}

QString applyTerminalInputModifiers(const QString& text, bool alt, bool ctrl) {
  QString out = ctrl ? applyTerminalCtrlModifier(text) : text;
  if (alt) out.prepend(QChar(0x1b));
  return out;
}

QString applyTerminalCtrlModifier(const QString& text) {
  if (terminalGraphemeCount(text) != 1) return text;
  const QList<uint> points = text.toUcs4();
  // One cluster can hold several code points, such as a letter with a combining accent; it has no
  // control character.
  if (points.size() != 1) return text;
  const uint c = points.front();
  uint mapped = 0;
  if (c >= 'a' && c <= 'z')
    mapped = c - 0x60;
  else if (c >= 'A' && c <= 'Z')
    mapped = c - 0x40;
  else if (c == ' ')
    mapped = 0;
  else if (c == '[' || c == '\\' || c == ']' || c == '^' || c == '_')
    mapped = c - 0x40;
  else if (c == '/')
    mapped = 0x1f;
  else
    return text;
  // For example 'c' is 0x63 and becomes 0x03. Space gives a string holding one NUL, not an empty
  // string.
  return QString(QChar(char16_t(mapped)));
}

bool shouldApplyTerminalInputModifiers(const QString& text) {
  if (text.isEmpty() || terminalGraphemeCount(text) != 1) return false;
  // The first half of a surrogate pair is above 0x7f, so an emoji passes.
  const char16_t first = text.at(0).unicode();
  return first >= 0x20 && first != 0x7f;
}

QString terminalPastePayload(const QString& text, bool bracketedPaste) {
  // Pasted text is data, never sequences: an ESC[201~ inside would end the bracket early and the
  // remote shell would run the rest as typed.
  QString data = text;
  data.remove(QChar(0x1b));
  if (!bracketedPaste) return data;
  return QStringLiteral("\x1b[200~") + data + QStringLiteral("\x1b[201~");
}

bool shouldHandleTerminalPasteShortcut(bool alt, bool ctrl, bool keyDown, bool keyRepeat, int logicalKey, bool meta,
                                       bool shortcutEnabled, bool shift) {
  return shortcutEnabled && (keyDown || keyRepeat) && logicalKey == kTerminalPasteKeyId && ctrl && !alt && !meta && !shift;
}

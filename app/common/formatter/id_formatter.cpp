/*
 * Converts peer ids between their grouped and plain forms and keeps an entry field grouped while
 * the user types. Each edit in an attached field runs through formatEditUpdate, which regroups a
 * changed text with formatID and works out the caret; the result is then written back to the
 * field. TextEditingController holds such a text apart from a field and signals real changes only.
 */
#include "common/formatter/id_formatter.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

constexpr int kIdGroupSize = 3;

const QRegularExpression& idWhitespace() {
  static const QRegularExpression pattern(QStringLiteral("\\s"), QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// An optional sign and decimal digits within the signed 64-bit range.
bool isIdNumber(const QString& text) {
  qsizetype digitsFrom = (text.startsWith(u'-') || text.startsWith(u'+')) ? 1 : 0;
  if (digitsFrom >= text.size()) return false;
  // Only ASCII digits pass here; toLongLong below then settles the range, where
  // 9223372036854775808 is already too large.
  for (qsizetype i = digitsFrom; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  bool ok = false;
  text.toLongLong(&ok, 10);
  return ok;
}

} // namespace

QString trimID(const QString& id) {
  QString trimmed = id;
  trimmed.remove(idWhitespace());
  return trimmed;
}

QString formatID(const QString& id) {
  QString digits = trimID(id);
  QString marker;
  if (digits.endsWith(QLatin1String("\\r")) || digits.endsWith(QLatin1String("/r"))) {
    marker = digits.right(2);
    digits.chop(2);
  }
  if (!isIdNumber(digits)) return id;
  const qsizetype length = digits.size();
  if (length <= kIdGroupSize) return digits + marker;
  qsizetype first = length % kIdGroupSize;
  // A length divisible by three starts with a full group, else the text would begin with a blank:
  // "123456" gives "123 456", and "1234567" gives "1 234 567".
  if (first == 0) first = kIdGroupSize;
  QString grouped = digits.left(first);
  for (qsizetype at = first; at < length; at += kIdGroupSize) grouped += u' ' + digits.mid(at, kIdGroupSize);
  return grouped + marker;
}

TextEditingController::TextEditingController(const QString& text, QObject* parent) : QObject(parent) {
  m_value.text = text;
}

void TextEditingController::setValue(const TextEditingValue& value) {
  // Silence on an equal value keeps a listener that writes the same value back from looping.
  if (value == m_value) return;
  m_value = value;
  emit changed();
}

void TextEditingController::setText(const QString& text) {
  TextEditingValue value;
  value.text = text;
  setValue(value);
}

TextEditingValue IDTextInputFormatter::formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) {
  if (newValue.text.isEmpty()) {
    TextEditingValue cleared = newValue;
    cleared.text.clear();
    return cleared;
  }
  if (newValue.text == oldValue.text) return newValue;
  // Typing 9 after the 2 of "123 456" gives "1293 456" with the caret at 3, which is 5 from the
  // end. The regrouped "1 293 456" is 9 long, so the caret lands at 4, right behind the 9.
  const qsizetype fromEnd = newValue.text.size() - newValue.selectionExtent;
  TextEditingValue formatted;
  formatted.text = formatID(newValue.text);
  // Dropping more blanks than stand before the caret would put it before the start.
  const int caret = int(std::clamp<qsizetype>(formatted.text.size() - fromEnd, 0, formatted.text.size()));
  formatted.selectionBase = caret;
  formatted.selectionExtent = caret;
  formatted.composingStart = newValue.composingStart;
  formatted.composingEnd = newValue.composingEnd;
  return formatted;
}

void IDTextInputFormatter::attach(QLineEdit& field) {
  // textChanged comes before textEdited, so the text before an edit is the one before the latest.
  struct Texts {
    QString before;
    QString current;
  };
  auto texts = std::make_shared<Texts>(Texts{field.text(), field.text()});
  QObject::connect(&field, &QLineEdit::textChanged, &field, [texts](const QString& text) {
    texts->before = texts->current;
    texts->current = text;
  });
  QObject::connect(&field, &QLineEdit::textEdited, &field, [texts, target = &field](const QString& text) {
    const int caret = target->cursorPosition();
    const TextEditingValue edited{text, caret, caret};
    const TextEditingValue result = formatEditUpdate(TextEditingValue{texts->before}, edited);
    // setText emits textChanged but not textEdited, so this slot does not run again. It also moves
    // the cursor to the end, hence the position is set afterwards.
    if (result.text != text) target->setText(result.text);
    target->setCursorPosition(result.selectionExtent);
  });
}

#include "moc_id_formatter.cpp"

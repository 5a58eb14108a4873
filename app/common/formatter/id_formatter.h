#pragma once
// A peer id's two forms: the display form, digits in groups of three ("123 456 789"), and the read
// form without any whitespace ("123456789"). Entry fields show the first and hand out the second.

#include <QObject>
#include <QString>

class QLineEdit;

// The display form: whitespace dropped, digits grouped by three from the right with the short group
// first, a trailing relay marker ("\r" or "/r") kept as it is. Text that is not a signed 64-bit
// decimal integer comes back unchanged.
QString formatID(const QString& id);
// Every whitespace character removed, wherever it stands.
QString trimID(const QString& id);

// What an edit field holds: its text, the selection's base and extent, the composing range.
struct TextEditingValue {
  QString text;
  int selectionBase = -1;
  int selectionExtent = -1;
  int composingStart = -1;
  int composingEnd = -1;

  bool operator==(const TextEditingValue&) const = default;
};

// The text of an edit field, kept apart from the field so that flows below the screens (connecting)
// can write into it. Setting the text drops the selection.
class TextEditingController : public QObject {
  Q_OBJECT
public:
  explicit TextEditingController(const QString& text = QString(), QObject* parent = nullptr);

  void setValue(const TextEditingValue& value);
  QString text() const { return m_value.text; }
  void setText(const QString& text);

signals:
  void changed();

private:
  TextEditingValue m_value;

  const TextEditingValue& value() const { return m_value; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static const TextEditingValue& value(const TextEditingController& self) { return self.value(); }
  };
};

// Shows the display form; `id` reads the read form.
class IDTextEditingController : public TextEditingController {
  Q_OBJECT
public:
  explicit IDTextEditingController(const QString& text = QString(), QObject* parent = nullptr)
      : TextEditingController(text, parent) {}

  QString id() const { return trimID(text()); }
  void setId(const QString& value) { setText(formatID(value)); }
};

// Regroups an id field's text on every edit, keeping the caret's distance from the end, so that it
// stays behind the character just typed wherever the blanks move.
class IDTextInputFormatter {
public:
  static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue);

  // Applies formatEditUpdate to every edit the user makes in the field.
  static void attach(QLineEdit& field);
};

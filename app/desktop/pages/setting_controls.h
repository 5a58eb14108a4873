#pragma once
// The small controls every settings tab is built from: the option check box, the titled card, the
// radio and button rows, the indented labelled row, the permanent-password button, the unlock card,
// the count-down "Test" button and the numeric rows with their whole-text filter.

#include "foundation/rx.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class SessionClock;
class SessionTimer;

namespace setting_page {

// A key of the option table (consts_option_keys.h) as the stores take it.
inline QString optKey(const char* key) { return QString::fromLatin1(key); }

// A settings text: on one line where its row has room. Where it has not (the window's least size, a
// long translation) it wraps at word boundaries, so that the row gets narrower rather than the tab
// wider than its view. It stands at the start of the layout direction, whatever its text's direction.
class SettingText : public QLabel {
  Q_OBJECT
public:
  explicit SettingText(const QString& text, QWidget* parent = nullptr);
  // QLabel's hint for wrapped text is a shape of its own choosing, often two lines: one is asked for.
  QSize sizeHint() const override;
};

// The settings' label style: the translated text, greyed in the disabled colour when not enabled.
QLabel* settingLabel(AppContext& app, const QString& key, bool enabled, QWidget* parent = nullptr);
// Greys a settings label, or gives it its own colour back.
void greySettingLabel(AppContext& app, QLabel* label, bool enabled);

// Radio rows over one stored value, each row standing for one value: the group marks the row of
// the value it is shown, in place.
class RadioRow;
class RadioChoices {
public:
  RadioRow* add(AppContext& app, const QString& value, const QString& current, const QString& label,
                std::function<void(QString)> onChanged, QWidget* parent = nullptr);
  void show(const QString& current);
  // Each row's action: called with its value; null disables the rows.
  void setOnChanged(const std::function<void(QString)>& onChanged);
  // A row still standing (the first), to hold its content over a write; null once all went.
  QWidget* anyRow() const;
  // Called by show with the value, for what depends on it beside the radios.
  std::function<void(const QString&)> onShown;

private:
  std::vector<std::pair<QString, QPointer<RadioRow>>> m_rows;
};

// A check box whose own click asks its owner instead of toggling: the owner shows what the store holds.
class OptionBox : public QCheckBox {
  Q_OBJECT
public:
  explicit OptionBox(QWidget* parent = nullptr) : QCheckBox(parent) {}
  std::function<void()> onToggle;

protected:
  void nextCheckState() override {
    if (onToggle) onToggle();
  }
};

struct OptionCheckBoxArgs {
  std::function<void(bool stored)> update; // after each change, with the value read back
  bool reverse = false;
  bool enabled = true;
  std::optional<bool> fakeValue; // shown instead of the store, and disables the box
  bool isServer = true; // main store; false: local store
  std::function<bool()> optGetter;
  std::function<QCoro::Task<void>(QString key, bool value)> optSetter;
  QWidget* trailing = nullptr;
  // An element between the box and the label (a whitelist's warning mark).
  QWidget* leading = nullptr;
  // Another option whose fixed state the row takes (empty: its own key's).
  QString fixedBy;
  // While fixed, a tap on the row still runs the setter: a dialog that shows the fixed value.
  bool opensWhenFixed = false;
};

// A check box over one boolean option: shows the store (negated with reverse), writes the negation
// of what it shows on a click of the box or the row, then reads the store back. An empty key names
// no option (a getter and setter of the core's own state): it is never fixed.
class OptionCheckBox : public QWidget {
  Q_OBJECT
public:
  OptionCheckBox(AppContext& app, const QString& label, const QString& key, OptionCheckBoxArgs args = {},
                 QWidget* parent = nullptr);

  bool isInteractive() const { return m_enabled && !m_fixed; }
  // What a click does: writes the negation of the shown value (nothing when not interactive).
  void toggle();
  // What a tap on the row's label does: toggle, or while fixed open what opensWhenFixed names.
  void tapRow();
  // Writes v (as shown; negated with reverse), reads back, shows it and calls update.
  QCoro::Task<void> change(bool v);
  // For an owner that shows news in place: the row's enabled flag, and the stored value read again.
  void setRowEnabled(bool enabled);
  void showStored();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool read();

  AppContext& m_app;
  QString m_key;
  OptionCheckBoxArgs m_args;
  bool m_enabled = true;
  bool m_fixed = false;
  Rx<bool> m_value{false};
  OptionBox* m_box = nullptr;
  QLabel* m_label = nullptr;

  bool shownValue() const { return m_value(); }
  OptionBox* box() const { return m_box; }
  QLabel* label() const { return m_label; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool shownValue(const OptionCheckBox& self) { return self.shownValue(); }
    static OptionBox* box(const OptionCheckBox& self) { return self.box(); }
    static QLabel* label(const OptionCheckBox& self) { return self.label(); }
  };
};

// A titled card: the translated title above its children, each indented.
QWidget* Card(AppContext& app, const QString& title, const QList<QWidget*>& children, QWidget* parent = nullptr);

// A radio row: the radio and the translated label; a tap on the row chooses it too. A null action
// disables the row and greys the label. The row shows a new group value in place (setSelected,
// setOnChosen), so a press on it survives the news that came meanwhile.
class RadioRow : public QWidget {
  Q_OBJECT
public:
  RadioRow(AppContext& app, bool selected, const QString& label, std::function<void()> onChosen, QWidget* parent = nullptr);

  void setSelected(bool selected);
  // A null action disables the row.
  void setOnChosen(std::function<void()> onChosen);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  AppContext& m_app;
  std::function<void()> m_onChosen;
  bool m_selected = false;
  QRadioButton* m_radio = nullptr;
  QLabel* m_label = nullptr;

  QRadioButton* radio() const { return m_radio; }
  QLabel* label() const { return m_label; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QRadioButton* radio(const RadioRow& self) { return self.radio(); }
    static QLabel* label(const RadioRow& self) { return self.label(); }
  };
};
template <class T>
RadioRow* Radio(AppContext& app, T value, T groupValue, const QString& label, std::function<void(T)> onChanged,
                QWidget* parent = nullptr) {
  std::function<void()> chosen;
  if (onChanged) chosen = [value, onChanged = std::move(onChanged)] { onChanged(value); };
  return new RadioRow(app, value == groupValue, label, std::move(chosen), parent);
}

struct ButtonArgs {
  QString tip;
  bool enabled = true;
  QString styleSheet;
};
// A raised button with the translated label, in a row of its own.
QPushButton* Button(AppContext& app, const QString& label, std::function<void()> onPressed, ButtonArgs args = {},
                    QWidget* parent = nullptr);

// An indented row: the translated label and ": " (greyed when not enabled), then the child.
QWidget* SubLabeledWidget(AppContext& app, const QString& label, QWidget* child, bool enabled = true,
                          QWidget* parent = nullptr);

// The "Set permanent password" button, in a row indented under the radio it belongs to.
QWidget* SubButton(AppContext& app, bool enabled, QWidget* parent = nullptr);

// The unlock card: shown only while locked; its button asks for the unlock PIN (or, without one,
// for administrator rights) and runs onUnlocked on success.
QWidget* lock(AppContext& app, bool locked, const QString& label, std::function<void()> onUnlocked,
              QWidget* parent = nullptr);
// The unlock flow of that button.
void runUnlock(AppContext& app, std::function<void()> onUnlocked);

// The "Test" button: a press runs the action and counts down from 5 s, disabled while counting. Its
// timer is its own, so nothing ticks after it is gone.
class CountDownButton : public QPushButton {
  Q_OBJECT
public:
  static constexpr int kCount = 5;
  CountDownButton(AppContext& app, std::function<void()> action, std::shared_ptr<SessionClock> clock,
                  QWidget* parent = nullptr);
  ~CountDownButton() override;

private:
  void press();
  void tick();
  void refresh();

  QString m_text;
  std::function<void()> m_action;
  std::shared_ptr<SessionClock> m_clock;
  std::unique_ptr<SessionTimer> m_timer;
  bool m_counting = false;
  int m_remaining = 0;

  bool isCounting() const { return m_counting; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isCounting(const CountDownButton& self) { return self.isCounting(); }
  };
};

// A line edit whose every edit must match the pattern as a whole: an edit that does not leaves it empty.
class WholeMatchLineEdit : public QLineEdit {
  Q_OBJECT
public:
  WholeMatchLineEdit(const QString& pattern, const QString& text, QWidget* parent = nullptr);
  // What an edit giving `text` leaves in the field.
  QString filtered(const QString& text) const;

signals:
  // After each user edit, filtered.
  void edited(const QString& text);

private:
  QRegularExpression m_rule;
};

// "0" to "65535" without a leading zero.
inline constexpr char kPortPattern[] = "^([0-9]|[1-9]\\d{1,3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$";
// 0 to 99 with at most one decimal digit; a final "." while typing.
inline constexpr char kRelayDelayPattern[] = "^([0-9]|[1-9][0-9])(\\.[0-9]?)?$";

// The numeric row under a parent switch: label, a 95-pixel field over the main option's text and
// "Apply", enabled once the field was edited. Apply writes the field's text.
class NumericSubRow : public QWidget {
  Q_OBJECT
public:
  NumericSubRow(AppContext& app, const QString& label, const QString& key, const QString& hint, bool enabled,
                QWidget* parent = nullptr);

private:
  void refresh();
  // Writes the field's text; a write that fails marks the field edited again and says why.
  QCoro::Task<void> save();

  AppContext& m_app;
  QString m_key;
  bool m_enabled;
  Rx<bool> m_edited{false};
  WholeMatchLineEdit* m_field = nullptr;
  QPushButton* m_apply = nullptr;

  WholeMatchLineEdit* field() const { return m_field; }
  QPushButton* apply() const { return m_apply; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static WholeMatchLineEdit* field(const NumericSubRow& self) { return self.field(); }
    static QPushButton* apply(const NumericSubRow& self) { return self.apply(); }
  };
};

// The relay fall-back delay row under "Enable WebRTC P2P connection": "Apply" shows while the
// trimmed field differs from the saved text, enabled for a number that is not 0 and does not end in ".".
class RelayDelayRow : public QWidget {
  Q_OBJECT
public:
  RelayDelayRow(AppContext& app, bool enabled, QWidget* parent = nullptr);
  // Whether the current text may be applied.
  static bool applicable(const QString& trimmed);

private:
  void refresh();
  QCoro::Task<void> save();

  AppContext& m_app;
  bool m_enabled;
  QString m_saved;
  QString m_current;
  WholeMatchLineEdit* m_field = nullptr;
  QPushButton* m_apply = nullptr;

  WholeMatchLineEdit* field() const { return m_field; }
  QPushButton* apply() const { return m_apply; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static WholeMatchLineEdit* field(const RelayDelayRow& self) { return self.field(); }
    static QPushButton* apply(const RelayDelayRow& self) { return self.apply(); }
  };
};

} // namespace setting_page

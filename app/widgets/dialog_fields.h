#pragma once
// The input pieces of the common dialogs: a labelled text field with an error line, the password
// field with its eye, the verification-code fields of two-factor and e-mail codes, and the chips
// that show which rules a typed value meets. A field's controller is the QLineEdit the dialog makes
// and reads; the field only lays it out and listens to it. Lengths count UTF-16 code units.

#include "widgets/common_elements.h"
#include "widgets/dialog_icons.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AppContext;
class QAction;

// Lets the dialog frame around the widget take its new size after parts were shown or hidden: the
// frame's body scrolls, so a change inside it does not reach the frame's own layout by itself.
void refitDialog(QWidget* inside);

struct DialogTextFieldOptions {
  QString title; // already translated
  std::optional<QString> errorText = std::nullopt;
  std::optional<QString> hintText = std::nullopt;
  std::optional<QString> helperText = std::nullopt; // wraps up to 8 lines
  std::optional<DialogIcon> prefixIcon = std::nullopt;
  bool obscureText = false;
  std::optional<int> maxLength = std::nullopt; // none: no limit and no counter
  // Applied to what the user types or pastes: answers what the field keeps of it.
  std::function<QString(const QString&)> inputFilter = {};
  bool autoFocus = true; // takes the focus when first shown, unless a text field of its dialog has it
};

class DialogTextField : public QWidget {
  Q_OBJECT
public:
  DialogTextField(AppContext& app, QLineEdit* controller, DialogTextFieldOptions options, QWidget* parent = nullptr);

  QLineEdit* controller() const { return m_edit; }
  QLabel* errorLabel() const { return m_error; } // hidden without an error
 // none without maxLength
  std::optional<QString> errorText() const;
  void setErrorText(const std::optional<QString>& error);
  void setObscured(bool obscured);
  // For a field that serves another configuration in place.
  void setTitle(const QString& title);
  void setHelperText(const std::optional<QString>& helperText);
  void setInputFilter(std::function<QString(const QString&)> filter);
  // The button at the field's trailing end (the eye of a password field).
  void setSuffixAction(QAction* action);

protected:
  void showEvent(QShowEvent* event) override;

private:
  AppContext& m_app;
  QLineEdit* m_edit = nullptr;
  QLabel* m_title = nullptr;
  QLabel* m_error = nullptr;
  QLabel* m_helper = nullptr;
  QLabel* m_counter = nullptr;
  DialogTextFieldOptions m_options;
  bool m_shownOnce = false;
};

struct PasswordWidgetOptions {
  bool autoFocus = false; // every caller says
  std::optional<QString> hintText = std::nullopt; // none: "Enter your password"
  std::optional<QString> errorText = std::nullopt;
  std::optional<QString> title = std::nullopt; // none: "Password"
  // A stored password shown in the field: the eye stays disabled until the text is edited, so
  // what was stored cannot be revealed.
  bool revealOnlyAfterEdit = false;
  bool lockIcon = true; // the padlock at the field's start
};

class PasswordWidget : public QWidget {
  Q_OBJECT
public:
  PasswordWidget(AppContext& app, QLineEdit* controller, PasswordWidgetOptions options, QWidget* parent = nullptr);
  ~PasswordWidget() override;

  QLineEdit* controller() const { return m_field->controller(); }
  void setErrorText(const std::optional<QString>& error) { m_field->setErrorText(error); }

private:
  DialogTextField* field() const { return m_field; }
  QAction* eye() const { return m_eye; }
  bool isTextVisible() const { return m_visible; }

  void refreshEye();

  AppContext& m_app;
  DialogTextField* m_field = nullptr;
  QAction* m_eye = nullptr;
  bool m_visible = false;
  QTimer* m_focusTimer = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static DialogTextField* field(const PasswordWidget& self) { return self.field(); }
    static QAction* eye(const PasswordWidget& self) { return self.eye(); }
    static bool isTextVisible(const PasswordWidget& self) { return self.isTextVisible(); }
  };
};

using CodeErrorHolder = SimpleWrapper<std::optional<QString>>;
using CodeChangeHandler = std::function<void(const std::function<void()>& rebuild, CodeErrorHolder& error)>;

// A code field that calls its handler whenever the trimmed text changes.
class DialogVerificationCodeField : public QWidget {
  Q_OBJECT
public:
  struct Config {
    QString title;
    std::optional<QString> helperText = std::nullopt;
    std::optional<QString> errorText = std::nullopt; // the owning dialog's error wins over the holder
    CodeChangeHandler onChanged = {};
    std::function<QString(const QString&)> inputFilter = {};
  };

  DialogVerificationCodeField(AppContext& app, QLineEdit* controller, Config config, QWidget* parent = nullptr);
  ~DialogVerificationCodeField() override;

  // The same state (error holder, last text seen) serves the new configuration at the same place.
  void reconfigure(Config config);
  QLineEdit* controller() const { return m_field->controller(); }
  DialogTextField* field() const { return m_field; }

private:
  std::optional<QString> shownError() const { return m_field->errorText(); }

  void onControllerChanged();
  void rebuild();

  AppContext& m_app;
  Config m_config;
  DialogTextField* m_field = nullptr;
  CodeErrorHolder m_error{std::nullopt};
  QString m_lastText;
  QTimer* m_focusTimer = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static std::optional<QString> shownError(const DialogVerificationCodeField& self) { return self.shownError(); }
  };
};

// A code field a dialog queries: its text (untrimmed) and whether the code is complete.
class ValidationField {
public:
  virtual ~ValidationField() = default;
  virtual QString text() const = 0;
  virtual bool isReady() const = 0;
  // Builds the field, or gives the widget built before the new configuration.
  virtual DialogVerificationCodeField* build(QWidget* parent = nullptr) = 0;
  // Makes a field built before (by another code field on the same controller) serve this one, its
  // error and last text kept: the dialog swapped the kind of code in place.
  virtual void configure(DialogVerificationCodeField& field) = 0;
};

class Dialog2FaField : public ValidationField {
public:
  Dialog2FaField(AppContext& app, QLineEdit* controller, std::function<void()> onChanged,
                 std::optional<QString> title = std::nullopt, std::optional<QString> errorText = std::nullopt,
                 std::function<void()> readyCallback = {});

  static bool isAllDigits(const QString& text);
  QString text() const override;
  bool isReady() const override;
  DialogVerificationCodeField* build(QWidget* parent = nullptr) override;
  void configure(DialogVerificationCodeField& field) override;

private:
  DialogVerificationCodeField::Config config();

  AppContext& m_app;
  QPointer<QLineEdit> m_controller;
  std::function<void()> m_onChanged;
  QString m_title;
  std::optional<QString> m_errorText;
  std::function<void()> m_readyCallback;
  QString m_message; // fixed when the field is made
};

class DialogEmailCodeField : public ValidationField {
public:
  DialogEmailCodeField(AppContext& app, QLineEdit* controller, std::function<void()> onChanged,
                       std::function<void()> readyCallback, std::optional<QString> errorText = std::nullopt);

  QString text() const override;
  bool isReady() const override;
  DialogVerificationCodeField* build(QWidget* parent = nullptr) override;
  void configure(DialogVerificationCodeField& field) override;

private:
  DialogVerificationCodeField::Config config();

  AppContext& m_app;
  QPointer<QLineEdit> m_controller;
  std::function<void()> m_onChanged;
  std::function<void()> m_readyCallback;
  std::optional<QString> m_errorText;
  QString m_message;
};

// A row that wraps its items onto further runs when they do not fit.
class FlowLayout : public QLayout {
public:
  FlowLayout(int spacing, int runSpacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return int(m_items.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

private:
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> m_items;
  int m_spacing;
  int m_runSpacing;
};

// One rule of a chip row: its label and its test on the trimmed text.
struct RuleChipSpec {
  QString name;
  std::function<bool(const QString&)> validate;
};

// The chips of a rule list, 4 apart and 8 between runs, each coloured by whether the trimmed text
// of the observed field meets its rule; they follow every change of the text.
class RuleChips : public QWidget {
  Q_OBJECT
public:
  static constexpr QRgb kMetText = 0xFF0A9471;
  static constexpr QRgb kMetBackground = 0xFFD0F7ED;
  static constexpr QRgb kUnmetText = 0xFFC6569D;
  static constexpr QRgb kUnmetBackground = 0xFFF7CDE8;

  RuleChips(std::vector<RuleChipSpec> rules, QLineEdit* observed, QWidget* parent = nullptr);

private:
  QList<QLabel*> chips() const { return m_chips; }

  void refresh();

  std::vector<RuleChipSpec> m_rules;
  QPointer<QLineEdit> m_observed;
  QList<QLabel*> m_chips;
  QList<bool> m_met;

  // Whether each chip shows its rule as met, in rule order.
  QList<bool> metStates() const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QList<QLabel*> chips(const RuleChips& self) { return self.chips(); }
    static QList<bool> metStates(const RuleChips& self) { return self.metStates(); }
  };
};

template <class RuleList> std::vector<RuleChipSpec> ruleChipSpecs(const RuleList& rules) {
  std::vector<RuleChipSpec> out;
  for (const auto& rule : rules) out.push_back({rule->name(), [rule](const QString& text) { return rule->validate(text); }});
  return out;
}

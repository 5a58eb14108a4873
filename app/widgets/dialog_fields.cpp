/*
 * Builds the input parts of dialogs around a QLineEdit that the caller makes and the field then
 * adopts as a child. The password and code widgets wrap the labelled text field, which looks after
 * the filter, the echo mode and the error line. A code widget passes a change of the trimmed text
 * to the handler in its configuration; the handler writes to an error holder and asks for a
 * rebuild, which brings the error line up to date. Changes of the error or help line end in
 * refitDialog, which lays out the surrounding dialog again. The rule chips watch a line edit and
 * wrap through a layout of their own.
 */
#include "widgets/dialog_fields.h"

#include "common/options.h"
#include "common/plain_text.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "context/app_context.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QShowEvent>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kFocusDelayMs = 50;
constexpr int kCodeLength = 6;

// Keeps ASCII digits only, so "12 3a4" becomes "1234". QChar::isDigit would also let digits of
// other scripts through, which isAllDigits does not count as digits.
QString onlyDigits(const QString& text) {
  QString out;
  for (QChar c : text)
    if (c >= u'0' && c <= u'9') out += c;
  return out;
}

// Whether a text field of the same dialog already holds the keyboard.
bool textFieldOfDialogFocused(QWidget* field) {
  // The focus widget is application-wide, so it may belong to another window or dialog; the scope
  // worked out below decides whether it counts.
  QWidget* focused = QApplication::focusWidget();
  if (!focused || !(qobject_cast<QLineEdit*>(focused) || qobject_cast<QPlainTextEdit*>(focused))) return false;
  // The nearest enclosing CustomAlertDialog is the scope, and the window only stands in when there
  // is none. Otherwise a focused field elsewhere in the same window would keep this dialog from
  // taking the focus.
  QWidget* scope = field->window();
  for (QWidget* w = field->parentWidget(); w; w = w->parentWidget())
    if (qobject_cast<CustomAlertDialog*>(w)) {
      scope = w;
      break;
    }
  return scope->isAncestorOf(focused);
}

// Drops what the filter does not keep before the text changes, so listeners never see it.
class FilterValidator : public QValidator {
public:
  FilterValidator(std::function<QString(const QString&)> filter, QObject* parent)
      : QValidator(parent), m_filter(std::move(filter)) {}
  // Answers Acceptable whatever comes in, so an edit is never refused as a whole: QLineEdit takes
  // over the rewritten input and cursor position instead.
  State validate(QString& input, int& pos) const override {
    const QString kept = m_filter(input);
    if (kept != input) {
      // The cursor moves back by as many characters as were dropped before it: "12a3" with the
      // cursor at 3 gives "12" on its left, so position 2 in "123". This needs the unfiltered
      // input, hence before the assignment, and a filter that treats a prefix as it would inside
      // the whole text.
      pos = int(m_filter(input.left(pos)).size());
      input = kept;
    }
    return Acceptable;
  }

private:
  std::function<QString(const QString&)> m_filter;
};

} // namespace

void refitDialog(QWidget* inside) {
  CustomAlertDialog* frame = nullptr;
  // The search starts at the widget itself, so a frame passed in directly is found too. Outside a
  // CustomAlertDialog the call does nothing.
  for (QWidget* w = inside; w && !frame; w = w->parentWidget()) frame = qobject_cast<CustomAlertDialog*>(w);
  if (!frame) return;
  // Each nested layout would otherwise pass the change up one posted event at a time.
  QTimer::singleShot(0, frame, [frame, at = QPointer<QWidget>(inside)] {
    // The frame is the timer's context, so the call is dropped if the frame goes first. If only
    // the inner widget is gone, the guarded pointer is null, the walk is skipped and the frame
    // still gets its layout request.
    for (QWidget* w = at; w; w = w->parentWidget()) {
      if (w->layout()) w->layout()->invalidate();
      w->updateGeometry();
      if (w == frame) break;
    }
    // Sent rather than posted, so the frame handles it at once, after the cached sizes on the way
    // up have been discarded.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(frame, &request);
  });
}

// --- DialogTextField --------------------------------------------------------------------------------

DialogTextField::DialogTextField(AppContext& app, QLineEdit* controller, DialogTextFieldOptions options,
                                 QWidget* parent)
    : QWidget(parent), m_app(app), m_edit(controller), m_options(std::move(options)) {
  const ThemeData theme = MyTheme::of(app);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  row->addLayout(column, 1);

  m_title = new QLabel(m_options.title);
  m_title->setObjectName(QStringLiteral("fieldTitle"));
  m_title->setFont(sized(m_title->font(), 12));
  column->addWidget(m_title);
  m_title->setVisible(!m_options.title.isEmpty()); // parented first: a parentless label would show as a window

  // From here the line edit lives and dies with this field; a caller that may outlast the field
  // has to guard its pointer, as the code fields do with QPointer.
  m_edit->setParent(this);
  m_edit->setMinimumHeight(36);
  if (m_options.hintText) m_edit->setPlaceholderText(*m_options.hintText);
  if (m_options.prefixIcon)
    m_edit->addAction(dialogIcon(*m_options.prefixIcon, theme.hintColor, 20), QLineEdit::LeadingPosition);
  if (m_options.maxLength) m_edit->setMaxLength(*m_options.maxLength);
  setObscured(m_options.obscureText);
  column->addWidget(m_edit);

  // Hidden without a help line; kept so that a new configuration can give one.
  m_helper = new QLabel(m_options.helperText.value_or(QString()));
  m_helper->setObjectName(QStringLiteral("fieldHelper"));
  m_helper->setWordWrap(true);
  m_helper->setFont(sized(m_helper->font(), 12));
  m_helper->setMaximumHeight(m_helper->fontMetrics().lineSpacing() * 8);
  column->addWidget(m_helper);
  m_helper->setVisible(m_options.helperText.has_value());
  if (m_options.maxLength) {
    m_counter = new QLabel;
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setFont(sized(m_counter->font(), 12));
    column->addWidget(m_counter);
    // Shows the used length against the limit, such as "3/20". It is called once by hand because
    // textChanged does not fire for text that was there before the connection.
    const auto count = [this] {
      m_counter->setText(QStringLiteral("%1/%2").arg(m_edit->text().size()).arg(*m_options.maxLength));
    };
    count();
    connect(m_edit, &QLineEdit::textChanged, m_counter, count);
  }

  m_error = plainLabel(); // the server's and the core's error texts
  m_error->setObjectName(QStringLiteral("fieldError"));
  m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_error->setWordWrap(true);
  m_error->setAlignment(Qt::AlignLeft);
  m_error->setFont(sized(m_error->font(), 12));
  m_error->setContentsMargins(12, 8, 0, 0);
  QPalette palette = m_error->palette();
  palette.setColor(QPalette::WindowText, theme.colorScheme.error);
  m_error->setPalette(palette);
  m_error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colorScheme.error.name()));
  column->addWidget(m_error);
  setErrorText(m_options.errorText);

  setInputFilter(m_options.inputFilter);
}

void DialogTextField::setTitle(const QString& title) {
  m_options.title = title;
  m_title->setText(title);
  m_title->setVisible(!title.isEmpty());
}

void DialogTextField::setHelperText(const std::optional<QString>& helperText) {
  m_options.helperText = helperText;
  m_helper->setText(helperText.value_or(QString()));
  m_helper->setVisible(helperText.has_value());
  refitDialog(this);
}

// An empty filter takes the validator away. The old validator is deleted after the line edit has
// been given its successor, since setValidator does not delete it; this applies to whatever
// validator the line edit carried, including one set before the field was built.
void DialogTextField::setInputFilter(std::function<QString(const QString&)> filter) {
  m_options.inputFilter = std::move(filter);
  const QValidator* old = m_edit->validator();
  m_edit->setValidator(m_options.inputFilter ? new FilterValidator(m_options.inputFilter, m_edit) : nullptr);
  delete old;
}

std::optional<QString> DialogTextField::errorText() const {
  // Asks for the hidden flag and not for isVisible, which is also false while the dialog itself is
  // not on screen. An error set to an empty string comes back as an empty string, not as none.
  if (m_error->isHidden()) return std::nullopt;
  return m_error->text();
}

void DialogTextField::setErrorText(const std::optional<QString>& error) {
  // Must be worked out before the label is touched. The first half is true when the visibility
  // flips: a hidden label (true) and a given error (true) compare equal. Setting the same error
  // again therefore costs no new layout of the dialog.
  const bool changed = m_error->isHidden() == error.has_value() || m_error->text() != error.value_or(QString());
  m_error->setText(error.value_or(QString()));
  m_error->setVisible(error.has_value());
  if (changed) refitDialog(this);
}

void DialogTextField::setObscured(bool obscured) {
  m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
  // "•" as the obscuring character, whatever the style would pick.
  m_edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
}

void DialogTextField::setSuffixAction(QAction* action) { m_edit->addAction(action, QLineEdit::TrailingPosition); }

void DialogTextField::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The flag makes this a one-time grab: showing the field again later leaves the focus where the
  // user put it.
  if (m_shownOnce || !m_options.autoFocus) return;
  m_shownOnce = true;
  // Waits for the event loop so that the check sees the focus as it stands once showing is done.
  // The line edit is the timer's context and a child of this widget, which also covers the
  // captured pointer.
  QTimer::singleShot(0, m_edit, [this] {
    if (!textFieldOfDialogFocused(this)) m_edit->setFocus(Qt::OtherFocusReason);
  });
}

// --- PasswordWidget ------------------------------------------------------------------------------------

PasswordWidget::PasswordWidget(AppContext& app, QLineEdit* controller, PasswordWidgetOptions options, QWidget* parent)
    : QWidget(parent), m_app(app) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Designated initialisers have to follow the declaration order of DialogTextFieldOptions. The
  // inner field's own focus grab is off because this widget has a timer for it.
  m_field = new DialogTextField(app, controller,
                                {.title = translate(app, options.title.value_or(QStringLiteral("Password"))),
                                 .errorText = options.errorText,
                                 .hintText = translate(app, options.hintText.value_or(QStringLiteral("Enter your password"))),
                                 .prefixIcon = options.lockIcon ? std::optional(DialogIcon::lockOutline) : std::nullopt,
                                 .obscureText = true,
                                 .autoFocus = false});
  layout->addWidget(m_field);
  m_eye = new QAction(this);
  m_eye->setObjectName(QStringLiteral("passwordEye"));
  m_field->setSuffixAction(m_eye);
  connect(m_eye, &QAction::triggered, this, [this] {
    m_visible = !m_visible;
    m_field->setObscured(!m_visible);
    refreshEye();
  });
  if (options.revealOnlyAfterEdit) {
    // The first edit drops the stored text and keeps only what it typed: enabling the eye on any
    // edit would reveal the stored password after one added letter (and undo could bring it back).
    m_eye->setEnabled(false);
    // Held through shared pointers because the lambda's own captures are const, while the handler
    // has to wipe the stored text and use a connection that exists only after connect returns.
    auto stored = std::make_shared<QString>(controller->text());
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(controller, &QLineEdit::textEdited, m_eye, [this, controller, stored, once](const QString& text) {
      // Only the first edit is treated this way; later edits pass through untouched.
      QObject::disconnect(*once);
      // The new part is what remains between the common start and the common end. With "abc"
      // stored and "abXc" now in the field, head is 2 and tail is 1, which leaves "X". Deleting a
      // character leaves nothing: "abcd" to "abc" gives head 3, tail 0 and an empty text.
      qsizetype head = 0;
      const qsizetype shorter = std::min(text.size(), stored->size());
      while (head < shorter && text[head] == stored->at(head)) ++head;
      // Bounded by what the head left over, so no character is counted in both: "aa" edited to
      // "aaa" gives head 2, tail 0 and keeps one "a".
      qsizetype tail = 0;
      while (tail < shorter - head && text[text.size() - 1 - tail] == stored->at(stored->size() - 1 - tail)) ++tail;
      controller->setText(text.mid(head, text.size() - head - tail)); // also clears the undo history
      controller->end(false);
      stored->clear();
      // Comes last: the eye may only work once the stored text is out of the line edit.
      m_eye->setEnabled(true);
    });
  }
  refreshEye();
  if (options.autoFocus) {
    // The delay runs from construction, not from the first showing. Unlike the grab in
    // DialogTextField::showEvent, this one does not look whether another text field has the focus.
    m_focusTimer = new QTimer(this);
    m_focusTimer->setSingleShot(true);
    m_focusTimer->setInterval(kFocusDelayMs);
    connect(m_focusTimer, &QTimer::timeout, this, [this] { m_field->controller()->setFocus(Qt::OtherFocusReason); });
    m_focusTimer->start();
  }
}

PasswordWidget::~PasswordWidget() {
  if (m_focusTimer) m_focusTimer->stop();
}

// The icon tells the present state and the tooltip what a click will do: with the text visible,
// the open eye carries "Hide". The colour is the light theme's primary in either theme.
void PasswordWidget::refreshEye() {
  const QColor primary = MyTheme::lightTheme().colorScheme.primary;
  m_eye->setIcon(dialogIcon(m_visible ? DialogIcon::visibility : DialogIcon::visibilityOff, primary, 20));
  m_eye->setToolTip(translate(m_app, m_visible ? QStringLiteral("Hide") : QStringLiteral("Show")));
}

// --- DialogVerificationCodeField -----------------------------------------------------------------------

DialogVerificationCodeField::DialogVerificationCodeField(AppContext& app, QLineEdit* controller, Config config,
                                                         QWidget* parent)
    : QWidget(parent), m_app(app), m_config(std::move(config)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_field = new DialogTextField(app, controller,
                                {.title = m_config.title,
                                 .helperText = m_config.helperText,
                                 .inputFilter = m_config.inputFilter,
                                 .autoFocus = false});
  layout->addWidget(m_field);
  // The configured error was not handed to the inner field above; this call applies it, so
  // construction and later updates choose the error in one place.
  rebuild();
  m_focusTimer = new QTimer(this);
  m_focusTimer->setSingleShot(true);
  m_focusTimer->setInterval(kFocusDelayMs);
  connect(m_focusTimer, &QTimer::timeout, this, [this] { m_field->controller()->setFocus(Qt::OtherFocusReason); });
  m_focusTimer->start();
  // Connected last, so nothing that construction does to the text reaches the handler.
  connect(controller, &QLineEdit::textChanged, this, &DialogVerificationCodeField::onControllerChanged);
}

DialogVerificationCodeField::~DialogVerificationCodeField() { m_focusTimer->stop(); }

// The error holder and the last seen text stay as they are. An unset filter or help text in the
// new configuration removes the previous one, so a digits-only filter does not linger when the
// kind of code changes.
void DialogVerificationCodeField::reconfigure(Config config) {
  m_config = std::move(config);
  m_field->setTitle(m_config.title);
  m_field->setHelperText(m_config.helperText);
  m_field->setInputFilter(m_config.inputFilter);
  rebuild();
}

// Compares trimmed texts, so a space added after "123" does not reach the handler. The last text
// is stored after the handler has run.
void DialogVerificationCodeField::onControllerChanged() {
  const QString trimmed = controller()->text().trimmed();
  if (trimmed == m_lastText) return;
  // Writing to the holder alone shows nothing; the handler has to call the rebuild function it is
  // given afterwards.
  if (m_config.onChanged) m_config.onChanged([this] { rebuild(); }, m_error);
  m_lastText = trimmed;
}

void DialogVerificationCodeField::rebuild() {
  m_field->setErrorText(m_config.errorText ? m_config.errorText : m_error.value);
}

// --- Code fields ------------------------------------------------------------------------------------------

Dialog2FaField::Dialog2FaField(AppContext& app, QLineEdit* controller, std::function<void()> onChanged,
                               std::optional<QString> title, std::optional<QString> errorText,
                               std::function<void()> readyCallback)
    : m_app(app), m_controller(controller), m_onChanged(std::move(onChanged)),
      m_title(title.value_or(translate(app, QStringLiteral("2FA code")))), m_errorText(std::move(errorText)),
      m_readyCallback(std::move(readyCallback)), m_message(translate(app, QStringLiteral("2FA code must be 6 digits."))) {}

// An empty text counts as all digits. The change handler relies on this to clear the error when
// the field is emptied; isReady adds the length check.
bool Dialog2FaField::isAllDigits(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The line edit belongs to the widget, which may be gone before this object. The text then reads
// as empty and isReady answers false.
QString Dialog2FaField::text() const { return m_controller ? m_controller->text() : QString(); }

bool Dialog2FaField::isReady() const {
  const QString t = text();
  return t.size() == kCodeLength && isAllDigits(t);
}

// The handler captures this object by plain pointer, so the object has to live for as long as a
// widget carries its configuration. The owner's callback runs first, before the length and digits
// are judged: "1234567" sets the error, and going down to "12345" clears it.
DialogVerificationCodeField::Config Dialog2FaField::config() {
  CodeChangeHandler handler = [this](const std::function<void()>& rebuild, CodeErrorHolder& error) {
    if (m_onChanged) m_onChanged();
    if (text().size() > kCodeLength) {
      error.value = m_message;
      rebuild();
      return;
    }
    if (isAllDigits(text())) {
      if (isReady()) {
        if (m_readyCallback) m_readyCallback();
      } else if (error.value) {
        error.value.reset();
        rebuild();
      }
    } else {
      error.value = m_message;
      rebuild();
    }
  };
  return {.title = m_title, .errorText = m_errorText, .onChanged = std::move(handler), .inputFilter = onlyDigits};
}

// The line edit must still exist here, as the widget's constructor uses it at once. The input hint
// only suggests a keyboard to the input method; the filter in the configuration is what keeps
// other characters out.
DialogVerificationCodeField* Dialog2FaField::build(QWidget* parent) {
  auto* field = new DialogVerificationCodeField(m_app, m_controller, config(), parent);
  field->controller()->setInputMethodHints(Qt::ImhDigitsOnly);
  return field;
}

void Dialog2FaField::configure(DialogVerificationCodeField& field) {
  field.reconfigure(config());
  // The hints sit on the shared line edit, so the ones left by the other kind of code have to be
  // replaced as well.
  field.controller()->setInputMethodHints(Qt::ImhDigitsOnly);
}

DialogEmailCodeField::DialogEmailCodeField(AppContext& app, QLineEdit* controller, std::function<void()> onChanged,
                                           std::function<void()> readyCallback, std::optional<QString> errorText)
    : m_app(app), m_controller(controller), m_onChanged(std::move(onChanged)), m_readyCallback(std::move(readyCallback)),
      m_errorText(std::move(errorText)),
      m_message(translate(app, QStringLiteral("Email verification code must be 6 characters."))) {}

QString DialogEmailCodeField::text() const { return m_controller ? m_controller->text() : QString(); }
// Six characters of whatever kind complete the code; unlike the 2FA code there is no digit test
// and no filter.
bool DialogEmailCodeField::isReady() const { return text().size() == kCodeLength; }

DialogVerificationCodeField::Config DialogEmailCodeField::config() {
  // Three cases by length, after the owner's callback: above six sets the error, exactly six calls
  // the ready callback, and fewer clears an error that is set.
  CodeChangeHandler handler = [this](const std::function<void()>& rebuild, CodeErrorHolder& error) {
    if (m_onChanged) m_onChanged();
    if (text().size() > kCodeLength) {
      error.value = m_message;
      rebuild();
      return;
    }
    if (text().size() == kCodeLength) {
      if (m_readyCallback) m_readyCallback();
    } else if (error.value) {
      error.value.reset();
      rebuild();
    }
  };
  return {.title = translate(m_app, QStringLiteral("Verification code")),
          .helperText = translate(m_app, QStringLiteral("verification_tip")),
          .errorText = m_errorText,
          .onChanged = std::move(handler)};
}

DialogVerificationCodeField* DialogEmailCodeField::build(QWidget* parent) {
  auto* field = new DialogVerificationCodeField(m_app, m_controller, config(), parent);
  field->controller()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  return field;
}

void DialogEmailCodeField::configure(DialogVerificationCodeField& field) {
  field.reconfigure(config());
  field.controller()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
}

// --- FlowLayout ------------------------------------------------------------------------------------------

FlowLayout::FlowLayout(int spacing, int runSpacing, QWidget* parent)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass. This deletes the layout items, not the widgets they
// stand for, which belong to their parent.
FlowLayout::~FlowLayout() { qDeleteAll(m_items); }

void FlowLayout::addItem(QLayoutItem* item) { m_items.append(item); }
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }
// Hands the item over to the caller, who then has to delete it. Null for an index out of range is
// what Qt's layout code expects at the end of its walk.
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// The size with everything in one run: items 40 and 30 wide with spacing 4 ask for 74. The gap is
// added before each item that follows a non-zero width.
QSize FlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (QLayoutItem* item : m_items) {
    width += item->sizeHint().width() + (width ? m_spacing : 0);
    height = std::max(height, item->sizeHint().height());
  }
  return {width, height};
}

// As wide as the widest item and as high as the highest, since at worst each item gets a run to
// itself.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
  return size;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }
void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Serves both measuring and placing, so the height promised by heightForWidth matches what
// setGeometry does. Two runs 20 high with a run spacing of 8 give 48; without items the result is
// 0.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int runHeight = 0;
  for (QLayoutItem* item : m_items) {
    const QSize hint = item->sizeHint();
    // The first item of a run is never moved on, even if it is too wide, as that would only leave
    // an empty run. QRect::right() is one less than the true edge, hence the + 1: in a width of
    // 100, a 36 wide item at x = 64 still fits and a 37 wide one wraps.
    if (x > rect.x() && x + hint.width() > rect.right() + 1) {
      x = rect.x();
      y += runHeight + m_runSpacing;
      runHeight = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + m_spacing;
    runHeight = std::max(runHeight, hint.height());
  }
  return y + runHeight - rect.y();
}

// --- RuleChips ---------------------------------------------------------------------------------------------

RuleChips::RuleChips(std::vector<RuleChipSpec> rules, QLineEdit* observed, QWidget* parent)
    : QWidget(parent), m_rules(std::move(rules)), m_observed(observed) {
  auto* flow = new FlowLayout(4, 8, this);
  // Chips are added in rule order; refresh pairs a chip with its rule by index.
  for (const RuleChipSpec& rule : m_rules) {
    auto* chip = new QLabel(rule.name);
    chip->setObjectName(QStringLiteral("ruleChip"));
    chip->setFont(sized(chip->font(), 12));
    flow->addWidget(chip);
    m_chips << chip;
  }
  if (observed) connect(observed, &QLineEdit::textChanged, this, &RuleChips::refresh);
  refresh();
}

QList<bool> RuleChips::metStates() const { return m_met; }

void RuleChips::refresh() {
  // Without an observed field, or once it is deleted, the rules are tested against an empty text.
  const QString text = m_observed ? m_observed->text().trimmed() : QString();
  m_met.clear();
  for (size_t i = 0; i < m_rules.size(); ++i) {
    // A rule without a test function counts as unmet.
    const bool met = m_rules[i].validate && m_rules[i].validate(text);
    m_met << met;
    // QColor::name() drops the alpha part and gives the form a style sheet takes: 0xFF0A9471
    // becomes "#0a9471".
    m_chips[int(i)]->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px; }")
                                       .arg(QColor::fromRgba(met ? kMetText : kUnmetText).name(),
                                            QColor::fromRgba(met ? kMetBackground : kUnmetBackground).name()));
  }
}

#include "moc_dialog_fields.cpp"

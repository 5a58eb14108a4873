/*
 * Builds the parts the settings tabs are made of: cards, option check boxes, radio rows, buttons,
 * the lock card and the number fields. The rows that write follow one pattern: a coroutine copies
 * what it needs, takes a hold from RebuildingContent, waits for the write and looks at the widget
 * again only through a QPointer, since a rebuilt tab may have freed it. What a row shows comes
 * from the store or from the value its group was given, not from the click itself. Greying and
 * fixed options are decided when a row is built, and some rows can be enabled or disabled later in
 * place.
 */
#include "desktop/pages/setting_controls.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/dialog_security.h"
#include "widgets/drawn_icons.h"
#include "widgets/layout_direction.h"
#include "widgets/option_write.h"
#include "widgets/set_password_dialog.h"
#include "consts_option_keys.h"
#include "desktop/pages/setting_tabs.h"
#include "context/app_context.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/session_clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSettingControls, "brisen.settings.controls")

namespace setting_page {

namespace {

constexpr int kCardIndent = 20;
constexpr int kFieldWidth = 95;

// Without a colour for this state the style sheet is emptied, so a label that was grey goes back
// to its normal colour. The colour is written with its alpha, which a plain name() would drop.
void greyLabel(AppContext& app, QLabel* label, bool enabled) {
  const std::optional<QColor> colour = MyTheme::disabledTextColor(app, enabled);
  label->setStyleSheet(colour ? QStringLiteral("color: %1;").arg(colour->name(QColor::HexArgb)) : QString());
}

QHBoxLayout* bareRow(QWidget* owner) {
  auto* row = new QHBoxLayout(owner);
  row->setContentsMargins(0, 0, 0, 0);
  return row;
}

} // namespace

void greySettingLabel(AppContext& app, QLabel* label, bool enabled) { greyLabel(app, label, enabled); }

// Plain text, so that a translation or value with angle brackets is shown as written.
SettingText::SettingText(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  alignToLayoutStart(this);
}

// A wrapping QLabel suggests a narrow size of several lines; this one asks for the width of its
// unwrapped text and still wraps when it gets less. The frame has to be counted in: a text of 120
// pixels with a margin of 2 asks for 124, and with 120 it would break.
QSize SettingText::sizeHint() const {
  const QMargins margins = contentsMargins();
  const int frame = margins.left() + margins.right() + 2 * margin();
  // The bounding rectangle is rounded up, so the text keeps to one line at that width.
  const QRect line = fontMetrics().boundingRect(QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX), Qt::TextExpandTabs, text());
  const int width = line.width() + frame;
  return {width, heightForWidth(width)};
}

QLabel* settingLabel(AppContext& app, const QString& key, bool enabled, QWidget* parent) {
  auto* label = new SettingText(translate(app, key), parent);
  greyLabel(app, label, enabled);
  return label;
}

// ---- the option check box

OptionCheckBox::OptionCheckBox(AppContext& app, const QString& label, const QString& key, OptionCheckBoxArgs args,
                               QWidget* parent)
    : QWidget(parent), m_app(app), m_key(key), m_args(std::move(args)), m_enabled(m_args.enabled) {
  setObjectName(QStringLiteral("option:") + key);
  // read() gives the stored value and m_value the shown one; a reversed row shows the opposite, so
  // a stored true appears unchecked.
  const bool value = read();
  m_value.set(m_args.reverse ? !value : value);
  // An option may be fixed through another key than its own. With neither key there is nothing to
  // look up and the row counts as not fixed.
  const QString fixedKey = m_args.fixedBy.isEmpty() ? key : m_args.fixedBy;
  m_fixed = !fixedKey.isEmpty() && isOptionFixed(app, fixedKey);
  // A fake value replaces what was read, is shown as given without reversing, and disables the
  // row. This comes before the box and label are made, so both start out disabled.
  if (m_args.fakeValue) {
    m_value.set(*m_args.fakeValue);
    m_enabled = false;
  }
  m_box = new OptionBox(this);
  m_box->setObjectName(QStringLiteral("optionBox"));
  m_box->setChecked(m_value());
  m_box->setEnabled(isInteractive());
  m_box->onToggle = [this] { toggle(); };
  m_label = settingLabel(app, label, m_enabled, this);
  m_label->setObjectName(QStringLiteral("optionLabel"));
  auto* row = bareRow(this);
  row->addWidget(m_box);
  if (m_args.leading) row->addWidget(m_args.leading);
  row->addWidget(m_label);
  if (m_args.trailing) row->addWidget(m_args.trailing);
  row->addStretch(1);
  // The mark follows m_value, so code that changes the value need not touch the box.
  m_value.subscribe(this, [this](bool shown) { m_box->setChecked(shown); });
}

// Answers in the stored sense; reversing is left to the callers. A getter given in the arguments
// goes before both stores.
bool OptionCheckBox::read() {
  if (m_args.optGetter) return m_args.optGetter();
  return m_args.isServer ? mainGetBoolOptionSync(m_app, m_key) : mainGetLocalBoolOptionSync(m_app, m_key);
}

void OptionCheckBox::setRowEnabled(bool enabled) {
  if (m_args.fakeValue) return; // a shown fake stays disabled
  m_enabled = enabled;
  m_box->setEnabled(isInteractive());
  greyLabel(m_app, m_label, m_enabled);
}

// For a value changed elsewhere: reads the store again and shows it, without writing anything or
// calling update.
void OptionCheckBox::showStored() {
  if (m_args.fakeValue) return;
  const bool stored = read();
  m_value.set(m_args.reverse ? !stored : stored);
}

void OptionCheckBox::toggle() {
  if (!isInteractive()) return;
  // Asks for the opposite of what is shown; change() turns that into the stored sense.
  startDetached(change(!m_value()), lcSettingControls(), "changing an option");
}

void OptionCheckBox::tapRow() {
  // A click beside the box of a fixed row may still go to change(), so that the row's setter can
  // open what it stands for. The box itself stays out of this, as toggle() stops when the row is
  // not interactive.
  if (m_fixed && m_enabled && m_args.opensWhenFixed && !m_args.fakeValue) {
    startDetached(change(!m_value()), lcSettingControls(), "opening a fixed option");
    return;
  }
  toggle();
}

// A release outside the row does nothing, so a press can be taken back by dragging away. Inside,
// the place decides: on the box it toggles, elsewhere it counts as a tap on the row.
void OptionCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  // A fixed row's disabled box passes its clicks up here: they stay a click on the box.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
    m_box->geometry().contains(event->pos()) ? toggle() : tapRow();
  QWidget::mouseReleaseEvent(event);
}

// Takes the value to show, not the one to store. A reversed row that shows on is clicked with v
// false, writes true, reads true back and shows false.
QCoro::Task<void> OptionCheckBox::change(bool v) {
  const QPointer<OptionCheckBox> self(this);
  AppContext& app = m_app;
  const QString key = m_key;
  // Copied before the wait: a rebuilt tab frees this box, and with it the setter and its captures.
  const auto setter = m_args.optSetter;
  const bool isServer = m_args.isServer;
  std::shared_ptr<void> hold = RebuildingContent::holdFor(this);
  if (m_args.reverse) v = !v;
  // A refused write is said; the box shows the store either way, read back below.
  co_await writeOrShowStored(app, setter ? setter(key, v)
                                  : isServer ? mainSetBoolOption(app, key, v)
                                             : mainSetLocalBoolOption(app, key, v));
  hold.reset(); // the write is in: a rebuild that came meanwhile is made again, now reading it
  // From here on members are used, so the box has to be alive still.
  if (!self) co_return;
  // Read back instead of trusting v, as the write may have been refused or the store may hold
  // something else.
  const bool stored = read();
  m_value.set(m_args.reverse ? !stored : stored);
  // The callback gets the stored value, not the reversed one on show.
  if (m_args.update) m_args.update(stored);
}

// ---- card, rows, buttons

QWidget* Card(AppContext& app, const QString& title, const QList<QWidget*>& children, QWidget* parent) {
  auto* card = new QWidget(parent);
  // Named after the untranslated title, so the name is the same in any language.
  card->setObjectName(QStringLiteral("card:") + title);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 10, 20, 10);
  column->setSpacing(4);
  auto* heading = new QLabel(translate(app, title), card);
  heading->setObjectName(QStringLiteral("cardTitle"));
  heading->setFont(sized(heading->font(), 16, true));
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).colorScheme.primary.name()));
  alignToLayoutStart(heading);
  column->addWidget(heading);
  for (QWidget* child : children) {
    // Null children are skipped, so a caller can put in the result of lock(), which is null when
    // nothing is locked.
    if (!child) continue;
    auto* indented = new QHBoxLayout;
    // The indent adds to the card's own margin of 20: the heading starts 20 pixels in, the
    // children 40.
    mirrorMarginsWithLayoutDirection(indented, card, QMargins(kCardIndent, 0, 0, 0));
    // A button keeps its own width at the start of the row; everything else takes the row.
    if (qobject_cast<QPushButton*>(child)) indented->addWidget(child, 0, Qt::AlignLeft);
    else indented->addWidget(child);
    column->addLayout(indented);
  }
  return card;
}

RadioRow::RadioRow(AppContext& app, bool selected, const QString& label, std::function<void()> onChosen, QWidget* parent)
    : QWidget(parent), m_app(app), m_onChosen(std::move(onChosen)), m_selected(selected) {
  setObjectName(QStringLiteral("radio:") + label);
  m_radio = new QRadioButton(this);
  // Otherwise Qt would manage the marks among radio buttons of one parent. Here m_selected decides
  // alone, and a click that flips the mark is undone below until the owner calls setSelected.
  m_radio->setAutoExclusive(false);
  m_radio->setChecked(selected);
  // A row without a callback cannot be chosen, so its button is disabled and its label grey.
  m_radio->setEnabled(bool(m_onChosen));
  // The group's value decides the mark, so the radio's own click only asks.
  connect(m_radio, &QRadioButton::clicked, this, [this] {
    m_radio->setChecked(m_selected);
    if (m_onChosen) m_onChosen();
  });
  m_label = settingLabel(app, label, bool(m_onChosen), this);
  auto* row = bareRow(this);
  row->addWidget(m_radio);
  row->addWidget(m_label);
  row->addStretch(1);
}

void RadioRow::setSelected(bool selected) {
  // Kept together with the mark: a click puts back m_selected, and a stale value would bring the
  // old mark back.
  m_selected = selected;
  m_radio->setChecked(selected);
}

// An empty function disables the row and a later one enables it again, without building it anew.
void RadioRow::setOnChosen(std::function<void()> onChosen) {
  m_onChosen = std::move(onChosen);
  m_radio->setEnabled(bool(m_onChosen));
  greyLabel(m_app, m_label, bool(m_onChosen));
}

void RadioRow::mouseReleaseEvent(QMouseEvent* event) {
  // Lets the label and the blank part of the row choose as well, as long as there is a callback
  // and the release is inside.
  if (event->button() == Qt::LeftButton && m_onChosen && rect().contains(event->pos())) m_onChosen();
  QWidget::mouseReleaseEvent(event);
}

RadioRow* RadioChoices::add(AppContext& app, const QString& value, const QString& current, const QString& label,
                            std::function<void(QString)> onChanged, QWidget* parent) {
  RadioRow* row = Radio<QString>(app, value, current, label, std::move(onChanged), parent);
  // The row is remembered with its value, which is what show() and setOnChanged() go by later.
  m_rows.emplace_back(value, row);
  return row;
}

// Marks the row whose value equals current and clears the others. With rows "a" and "b", showing
// "b" moves the mark there, and showing "c" leaves no row marked. onShown is called in either
// case.
void RadioChoices::show(const QString& current) {
  for (const auto& [value, row] : m_rows)
    if (row) row->setSelected(value == current);
  if (onShown) onShown(current);
}

void RadioChoices::setOnChanged(const std::function<void(QString)>& onChanged) {
  for (const auto& entry : m_rows) {
    if (!entry.second) continue;
    std::function<void()> chosen;
    // Each row gets its own value by copy. Without a callback chosen stays empty, which disables
    // the row; a lambda around an empty function would look usable and throw when clicked.
    if (onChanged) chosen = [value = entry.first, onChanged] { onChanged(value); };
    entry.second->setOnChosen(std::move(chosen));
  }
}

// The first row that is still there, or null when there is none.
QWidget* RadioChoices::anyRow() const {
  for (const auto& [value, row] : m_rows)
    if (row) return row;
  return nullptr;
}

QPushButton* Button(AppContext& app, const QString& label, std::function<void()> onPressed, ButtonArgs args,
                    QWidget* parent) {
  auto* button = new QPushButton(translate(app, label), parent);
  button->setObjectName(QStringLiteral("button:") + label);
  MyTheme::setButtonKind(*button, ButtonKind::filled);
  // A button without an action is disabled, whatever the arguments ask for.
  button->setEnabled(args.enabled && bool(onPressed));
  if (!args.tip.isEmpty()) button->setToolTip(translate(app, args.tip));
  if (!args.styleSheet.isEmpty()) button->setStyleSheet(args.styleSheet);
  // Maximum keeps the button from growing beyond its text when the layout has room to spare.
  button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // The button is the context of the connection as well, so the action is released with it.
  if (onPressed) QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
  return button;
}

QWidget* SubLabeledWidget(AppContext& app, const QString& label, QWidget* child, bool enabled, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("sub:") + label);
  auto* layout = bareRow(row);
  mirrorMarginsWithLayoutDirection(layout, row, QMargins(kCardIndent, 0, 0, 0));
  // The colon is added after translating, so the key stays the bare label.
  auto* text = new SettingText(translate(app, label) + QStringLiteral(": "), row);
  text->setObjectName(QStringLiteral("subLabel"));
  greyLabel(app, text, enabled);
  layout->addWidget(text);
  // A null child leaves the label standing alone.
  if (child) layout->addWidget(child);
  layout->addStretch(1);
  return row;
}

QWidget* SubButton(AppContext& app, bool enabled, QWidget* parent) {
  // The action stays: the row's owner may enable the button in place.
  std::function<void()> open = [context = QPointer<AppContext>(&app)] {
    // Checked at the click, since the button may still be there when the context has ended.
    if (context) startDetached(setPasswordDialog(*context), lcSettingControls(), "the set-password dialog");
  };
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("sub:Set permanent password"));
  auto* layout = bareRow(row);
  mirrorMarginsWithLayoutDirection(layout, row, QMargins(kCardIndent, 0, 0, 0));
  auto* button = Button(app, QStringLiteral("Set permanent password"), std::move(open), {.enabled = enabled}, row);
  button->setObjectName(QStringLiteral("setPermanentPassword"));
  layout->addWidget(button);
  layout->addStretch(1);
  return row;
}

// Asks for the unlock PIN when one is set and not disabled, else for administrator rights, and
// calls onUnlocked once that is granted. A PIN that cannot be read leaves pin empty, so the
// question for administrator rights follows.
void runUnlock(AppContext& app, std::function<void()> onUnlocked) {
  QString pin;
  try {
    pin = core(app).mainGetUnlockPin();
  } catch (const CoreCallError& e) {
    qCWarning(lcSettingControls).noquote() << "reading the unlock PIN failed:" << e.code() << e.message();
  }
  if (!pin.isEmpty() && !isUnlockPinDisabled(app)) {
    checkUnlockPinDialog(app, pin, std::move(onUnlocked));
    return;
  }
  startDetached(
      [](QPointer<AppContext> context, std::function<void()> done) -> QCoro::Task<void> {
        // The context may end while the system asks, hence the second look at it below. The
        // callback is a parameter of the coroutine and so lives through the wait.
        const bool allowed = co_await callMainCheckSuperUserPermission(*context);
        if (allowed && context && done) done();
      }(QPointer<AppContext>(&app), std::move(onUnlocked)),
      lcSettingControls(), "asking for administrator rights");
}

QWidget* lock(AppContext& app, bool locked, const QString& label, std::function<void()> onUnlocked, QWidget* parent) {
  // Null when there is nothing to unlock, so the caller gets no card at all.
  if (!locked) return nullptr;
  auto* card = new QWidget(parent);
  card->setObjectName(QStringLiteral("lockCard"));
  auto* row = bareRow(card);
  row->setContentsMargins(20, 10, 20, 10);
  auto* button = new QPushButton(translate(app, label), card);
  button->setObjectName(QStringLiteral("unlockButton"));
  MyTheme::setButtonKind(*button, ButtonKind::filled);
  // The icon is drawn in a theme colour and has to be drawn again when the theme changes.
  MyTheme::followTheme(app, button, [button](const ThemeData& theme) {
    button->setIcon(QIcon(drawnIcon(DrawnIcon::adminSettings, theme.colorScheme.onPrimary, 20, 2.0)));
  });
  QObject::connect(button, &QPushButton::clicked, card, [context = QPointer<AppContext>(&app), onUnlocked] {
    // Handed on as a copy: after a refusal the button can be pressed again and needs its callback
    // still.
    if (context) runUnlock(*context, onUnlocked);
  });
  row->addWidget(button, 1);
  return card;
}

// ---- the count-down button

CountDownButton::CountDownButton(AppContext& app, std::function<void()> action, std::shared_ptr<SessionClock> clock,
                                 QWidget* parent)
    : QPushButton(parent), m_text(translate(app, QStringLiteral("Test"))), m_action(std::move(action)),
      m_clock(std::move(clock)), m_timer(m_clock->makeTimer()) {
  setObjectName(QStringLiteral("countDownButton"));
  MyTheme::setButtonKind(*this, ButtonKind::filled);
  connect(this, &QPushButton::clicked, this, [this] { press(); });
  refresh();
}

CountDownButton::~CountDownButton() = default;

// Runs the action and then blocks the button for a count-down. Counting from 2 it shows "2 s", "1
// s" and "0 s", a second each, and is enabled by the third tick: one second more than the count.
void CountDownButton::press() {
  if (m_counting) return;
  if (m_action) m_action();
  m_counting = true;
  m_remaining = kCount;
  refresh();
  // The button's own timer: it is stopped and gone with the button.
  m_timer->start(std::chrono::seconds(1), [this] { tick(); });
}

void CountDownButton::tick() {
  // The timer is started anew for the next second; at zero it is left alone and the count-down
  // ends.
  if (m_remaining > 0) {
    --m_remaining;
    m_timer->start(std::chrono::seconds(1), [this] { tick(); });
  } else {
    m_counting = false;
  }
  refresh();
}

void CountDownButton::refresh() {
  // The label and the enabled state both come from m_counting, so refresh() has to follow any
  // change to it or to m_remaining.
  setText(m_counting ? QStringLiteral("%1 s").arg(m_remaining) : m_text);
  setEnabled(!m_counting);
}

// ---- numeric fields

WholeMatchLineEdit::WholeMatchLineEdit(const QString& pattern, const QString& text, QWidget* parent)
    : QLineEdit(text, parent), m_rule(pattern) {
  setFixedWidth(kFieldWidth);
  // A validator would refuse the keystroke and keep the old text; this field empties itself instead.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
    // textEdited comes from typing and not from setText, so emptying the field here does not run
    // this again. Listeners get the kept text: with a pattern for digits alone, "21x" empties the
    // field and they receive an empty string.
    const QString kept = filtered(typed);
    if (kept != typed) setText(kept);
    emit edited(kept);
  });
}

QString WholeMatchLineEdit::filtered(const QString& text) const {
  // hasMatch is content with a match anywhere in the text, so the pattern must bring its own
  // anchors to cover the whole of it.
  return m_rule.match(text).hasMatch() ? text : QString();
}

NumericSubRow::NumericSubRow(AppContext& app, const QString& label, const QString& key, const QString& hint,
                             bool enabled, QWidget* parent)
    : QWidget(parent), m_app(app), m_key(key), m_enabled(enabled && !isOptionFixed(app, key)) {
  setObjectName(QStringLiteral("numeric:") + key);
  QString stored;
  try {
    // A failed read leaves the field empty and the row usable.
    stored = core(app).mainGetOptionSync(key);
  } catch (const CoreCallError& e) {
    qCWarning(lcSettingControls).noquote() << "reading" << key << "failed:" << e.code() << e.message();
  }
  auto* inner = new QWidget;
  auto* row = bareRow(inner);
  m_field = new WholeMatchLineEdit(QString::fromLatin1(kPortPattern), stored, inner);
  m_field->setObjectName(QStringLiteral("numericField"));
  m_field->setPlaceholderText(hint);
  m_field->setEnabled(m_enabled);
  m_apply = new QPushButton(translate(app, QStringLiteral("Apply")), inner);
  m_apply->setObjectName(QStringLiteral("applyButton"));
  MyTheme::setButtonKind(*m_apply, ButtonKind::filled);
  row->addWidget(m_field);
  row->addWidget(m_apply);
  auto* layout = bareRow(this);
  layout->addWidget(SubLabeledWidget(app, label, inner, m_enabled, this));
  connect(m_field, &WholeMatchLineEdit::edited, this, [this] { m_edited.set(true); });
  connect(m_apply, &QPushButton::clicked, this, [this] { startDetached(save(), lcSettingControls(), "storing a number"); });
  // "Apply" hangs on m_edited, which typing sets and saving clears; the subscription keeps the
  // button in step.
  m_edited.subscribe(this, [this](bool) { refresh(); });
  refresh();
}

void NumericSubRow::refresh() { m_apply->setEnabled(m_edited() && m_enabled); }

QCoro::Task<void> NumericSubRow::save() {
  const QPointer<NumericSubRow> self(this);
  const QString key = m_key;
  const QString text = m_field->text();
  std::shared_ptr<void> hold = RebuildingContent::holdFor(this);
  // Cleared before the wait and not after it: what is typed while the write runs sets it again, so
  // "Apply" comes back for the newer text.
  m_edited.set(false);
  // Not stored: the field stays edited, so that it does not look saved and can be applied again.
  co_await writeOrShowStored(m_app, core(m_app).mainSetOption(key, text), self, [this] { m_edited.set(true); });
}

RelayDelayRow::RelayDelayRow(AppContext& app, bool enabled, QWidget* parent)
    : QWidget(parent), m_app(app),
      m_enabled(enabled && !isOptionFixed(app, optKey(opt::relayFallbackDelay))) {
  setObjectName(QStringLiteral("relayFallbackDelay"));
  setToolTip(translate(app, QStringLiteral("relay-fallback-delay-tip")));
  try {
    m_saved = core(app).mainGetLocalOption(optKey(opt::relayFallbackDelay));
  } catch (const CoreCallError& e) {
    qCWarning(lcSettingControls).noquote() << "reading the relay delay failed:" << e.code() << e.message();
  }
  // m_saved is what the store holds and m_current what the field says; their difference decides
  // whether "Apply" shows.
  m_current = m_saved;
  auto* inner = new QWidget;
  auto* row = bareRow(inner);
  m_field = new WholeMatchLineEdit(QString::fromLatin1(kRelayDelayPattern), m_saved, inner);
  m_field->setObjectName(QStringLiteral("relayDelayField"));
  m_field->setPlaceholderText(QStringLiteral("2.5"));
  m_field->setEnabled(m_enabled);
  m_apply = new QPushButton(translate(app, QStringLiteral("Apply")), inner);
  m_apply->setObjectName(QStringLiteral("applyButton"));
  MyTheme::setButtonKind(*m_apply, ButtonKind::filled);
  row->addWidget(m_field);
  row->addWidget(m_apply);
  auto* layout = bareRow(this);
  layout->addWidget(SubLabeledWidget(app, QStringLiteral("Relay fallback delay in seconds"), inner, m_enabled, this));
  connect(m_field, &WholeMatchLineEdit::edited, this, [this](const QString& text) {
    m_current = text;
    refresh();
  });
  connect(m_apply, &QPushButton::clicked, this, [this] { startDetached(save(), lcSettingControls(), "storing the relay delay"); });
  refresh();
}

bool RelayDelayRow::applicable(const QString& trimmed) {
  bool number = false;
  const double value = trimmed.toDouble(&number);
  return number && !trimmed.endsWith(QLatin1Char('.')) && value != 0.0;
}

void RelayDelayRow::refresh() {
  const QString current = m_current.trimmed();
  // Compared without outer spaces, so " 2.5 " over a stored "2.5" does not count as a change. A
  // changed but unusable text shows the button disabled.
  m_apply->setVisible(current != m_saved.trimmed());
  m_apply->setEnabled(m_enabled && applicable(current));
}

QCoro::Task<void> RelayDelayRow::save() {
  const QPointer<RelayDelayRow> self(this);
  // The trimmed text is what gets written, the form refresh() has judged.
  const QString text = m_field->text().trimmed();
  std::shared_ptr<void> hold = RebuildingContent::holdFor(this);
  // Not stored: the row keeps the typed value with "Apply" shown, so that it can be applied again.
  const bool stored = co_await writeOrShowStored(m_app, core(m_app).mainSetLocalOption(optKey(opt::relayFallbackDelay), text));
  // Let go once the write is in, so that a rebuild need not wait for the rest.
  hold.reset();
  if (!self || !stored) co_return;
  // setText does not count as an edit, so the handler above stays silent and m_current has to be
  // set here. With both values equal, refresh() hides "Apply".
  if (m_field->text() != text) m_field->setText(text);
  m_saved = text;
  m_current = text;
  refresh();
}

} // namespace setting_page

#include "moc_setting_controls.cpp"

/*
 * Turns the key presses of a focused widget into one shortcut binding and hands it to the code
 * awaiting the dialog. Each press first updates the window's shared keyboard state, then goes with
 * the modifiers held there to ShortcutRecording, which keeps the combination and judges it;
 * refresh() redraws labels, icon and button from that judgement. Save asks the recording for its
 * result and passes it through onSave, which closes the dialog with it, while cancelling closes it
 * with none. The shared keyboard state is emptied when the content is made, loses focus or is
 * destroyed, so no key stays held across those moments.
 */
#include "widgets/keyboard_shortcuts/recording_dialog.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/keyboard_shortcuts/display.h"
#include "widgets/keyboard_shortcuts/shortcut_utils.h"
#include "context/app_context.h"
#include "models/shortcut_config.h"
#include "models/window_keys.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using Json = nlohmann::ordered_json;

namespace {

// Keys that are modifiers or locks: pressed alone they only change what is held.
bool recordingIsModifierOrLock(int key) {
  // AltGr is not listed: keyDown takes it from its own flag and returns before this answer is
  // looked at.
  switch (key) {
  case Qt::Key_Shift:
  case Qt::Key_Control:
  case Qt::Key_Alt:
  case Qt::Key_Meta:
  case Qt::Key_Super_L:
  case Qt::Key_Super_R:
  case Qt::Key_CapsLock:
  case Qt::Key_NumLock:
  case Qt::Key_ScrollLock: return true;
  default: return false;
  }
}

// Used only to name a key that cannot be bound. Falls back from Qt's name for the key to the typed
// text, which may be empty once trimmed; keyDown then says "this key".
QString recordingKeyLabel(const QKeyEvent& event) {
  if (event.key() != 0 && event.key() != Qt::Key_unknown) {
    const QString shown = QKeySequence(event.key()).toString(QKeySequence::NativeText);
    if (!shown.isEmpty()) return shown;
  }
  return event.text().trimmed();
}

// X11's Mod5, which AltGr (ISO Level 3 Shift) sets on the keys pressed with it.
constexpr quint32 kRecordingMod5 = 0x80;

} // namespace

// ---- the rules

ShortcutRecording::ShortcutRecording(QString actionId, Json existing)
    : m_actionId(std::move(actionId)), m_existing(std::move(existing)) {}

// Replaces the whole combination, adding nothing to the previous one. Pressing Ctrl and then a
// nameable key gives first {primary} without a key, then {primary} with it; a later key-down
// without a name drops the recorded key again.
void ShortcutRecording::keyDown(std::set<QString> heldMods, bool altGrHeld, std::optional<QString> keyName,
                                bool modifierOrLock, const QString& label) {
  m_mods = std::move(heldMods);
  // The held modifiers stay for display, but no key is kept, so nothing pressed together with
  // AltGr can be saved.
  if (altGrHeld) {
    altGraph();
    return;
  }
  m_key = std::move(keyName);
  // Cleared on each ordinary key-down, or the complaint about an earlier key would outlive it and,
  // being tested first in status(), hide the new combination.
  m_unsupported.reset();
  if (!m_key && !modifierOrLock) m_unsupported = label.isEmpty() ? QStringLiteral("this key") : label;
}

// Keeps the rule that a recorded key and an unsupported label are never both set. May be called
// right after keyDown to overrule what that just recorded.
void ShortcutRecording::altGraph() {
  m_key.reset();
  m_unsupported = QString::fromLatin1(kAltGraphLabel);
}

// Compares modifiers as sets, so order and repeats in a stored record do not matter: held {alt,
// primary} matches ["primary", "alt"], but neither ["primary"] nor ["ctrl", "alt"]. Malformed
// records are passed over.
std::optional<QString> ShortcutRecording::conflictActionId() const {
  // Also guards the dereference of m_key below: canSave() is true only with a key and at least one
  // modifier.
  if (!canSave() || !m_existing.is_array()) return std::nullopt;
  const std::string key = m_key->toStdString();
  for (const Json& record : m_existing) {
    if (!record.is_object()) continue;
    const auto action = record.find("action");
    if (action == record.end() || !action->is_string()) continue;
    const QString actionId = QString::fromStdString(action->get<std::string>());
    // The action's own record is no conflict, so recording its present combination again counts as
    // valid.
    if (actionId == m_actionId) continue;
    const auto recordKey = record.find("key");
    if (recordKey == record.end() || !recordKey->is_string() || recordKey->get<std::string>() != key) continue;
    std::set<QString> mods;
    const auto recordMods = record.find("mods");
    // A record without a "mods" array leaves the set empty and cannot match, since at least one
    // modifier is held by this point.
    if (recordMods != record.end() && recordMods->is_array())
      for (const Json& m : *recordMods)
        if (m.is_string()) mods.insert(QString::fromStdString(m.get<std::string>()));
    if (mods == m_mods) return actionId;
  }
  return std::nullopt;
}

// The order matters. An unsupported key leaves m_key empty and would otherwise read as pressKeys,
// and a key without modifiers must be caught before the conflict test, which finds nothing for it.
// Both conflict and valid can be saved.
ShortcutRecording::Status ShortcutRecording::status() const {
  if (m_unsupported) return Status::unsupportedKey;
  if (m_key && !hasRequiredPrefix()) return Status::needsModifier;
  if (m_key && conflictActionId()) return Status::conflict;
  if (m_key) return Status::valid;
  return Status::pressKeys;
}

QString ShortcutRecording::formatCombo(const QString& pressKeysTip) const {
  QStringList parts;
  // A fixed order for display; the set itself would give alt, primary, shift.
  for (const char* mod : {"primary", "ctrl", "alt", "shift"})
    if (m_mods.count(QString::fromLatin1(mod))) parts << ShortcutDisplay::modifierDisplay(QString::fromLatin1(mod));
  if (m_key) parts << ShortcutDisplay::keyDisplay(*m_key);
  return parts.isEmpty() ? pressKeysTip : parts.join(QLatin1Char('+'));
}

// A conflict does not prevent a result: the other action's id goes along, so that the caller can
// clear its binding. The JSON type keeps insertion order, so the fields stay as action, mods, key.
std::optional<RecordingResult> ShortcutRecording::result() const {
  if (!canSave()) return std::nullopt;
  Json mods = Json::array();
  for (const QString& m : canonicalShortcutModsForSave(m_mods)) mods.push_back(m.toStdString());
  Json binding = Json::object();
  binding["action"] = m_actionId.toStdString();
  binding["mods"] = std::move(mods);
  binding["key"] = m_key->toStdString();
  return RecordingResult{std::move(binding), conflictActionId()};
}

// ---- the content

RecordingDialogContent::RecordingDialogContent(AppContext& app, const QString& actionId, Json existing, LabelFor labelFor,
                                               QWidget* parent)
    : QWidget(parent), m_app(app), m_recording(actionId, std::move(existing)), m_labelFor(std::move(labelFor)) {
  setObjectName(QStringLiteral("shortcutRecording"));
  setFocusPolicy(Qt::StrongFocus);
  setMinimumWidth(380);
  // Keys held before the dialog came belong to whatever had them.
  app.windowKeys().keyboard.releaseAll();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  auto* instruction = new QLabel(translate(app, QStringLiteral("shortcut-recording-instruction")), this);
  instruction->setWordWrap(true);
  column->addWidget(instruction);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("shortcutComboBox"));
  box->setStyleSheet(QStringLiteral("#shortcutComboBox { border: 1px solid %1; border-radius: 8px; }")
                         .arg(MyTheme::color(app).border2.name(QColor::HexArgb)));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(12, 16, 12, 16);
  m_combo = new QLabel(box);
  m_combo->setObjectName(QStringLiteral("shortcutCombo"));
  m_combo->setAlignment(Qt::AlignCenter);
  // Plain text, so that a key such as "<" is shown and not read as markup.
  m_combo->setTextFormat(Qt::PlainText);
  QFont large = m_combo->font();
  large.setPixelSize(22);
  large.setWeight(QFont::DemiBold);
  m_combo->setFont(large);
  // The prompt wraps rather than being cut at the box's edge; two lines are kept from the start, so
  // the dialog does not change its height when the first key replaces the prompt.
  m_combo->setWordWrap(true);
  m_combo->setMinimumHeight(
      QFontMetrics(large).boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("M\nM")).height());
  boxLayout->addWidget(m_combo);
  column->addWidget(box);
  auto* status = new QWidget(this);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(6);
  m_statusIcon = new QWidget(status);
  m_statusIcon->setFixedSize(18, 18);
  new QHBoxLayout(m_statusIcon);
  m_statusIcon->layout()->setContentsMargins(0, 0, 0, 0);
  statusRow->addWidget(m_statusIcon);
  m_statusText = new QLabel(status);
  m_statusText->setObjectName(QStringLiteral("shortcutStatus"));
  m_statusText->setTextFormat(Qt::PlainText);
  m_statusText->setWordWrap(true);
  // As high as the icon that comes with the first key.
  m_statusText->setMinimumHeight(m_statusIcon->height());
  statusRow->addWidget(m_statusText, 1);
  column->addWidget(status);
  m_save = dialogButton(app, QStringLiteral("Save"), [this] { save(); });
  m_save->setObjectName(QStringLiteral("shortcutSave"));
  // The keyboard stays with the recording: a focused button would take Enter and Space.
  m_save->setFocusPolicy(Qt::NoFocus);
  // Must come after the labels, the icon holder with its layout and the Save button exist, because
  // refresh() writes to all of them.
  refresh();
  // Focus is taken on the next turn of the event loop, once the caller has been able to place this
  // widget in the dialog. With this as context, the call is dropped if the widget is gone by then.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

RecordingDialogContent::~RecordingDialogContent() {
  // Keys still down are released elsewhere, where this dialog no longer hears them.
  m_app.windowKeys().keyboard.releaseAll();
}

// Handles keys here instead of in keyPressEvent, as QWidget::event would use Tab to move the focus
// first.
bool RecordingDialogContent::event(QEvent* event) {
  switch (event->type()) {
  case QEvent::ShortcutOverride:
    // Every combination is the user's answer here, none is a window shortcut.
    event->accept();
    // Accepting the override makes Qt deliver the combination as an ordinary KeyPress, which the
    // next case records.
    return true;
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
    // Taken before the focus chain sees Tab: Tab can be recorded.
    handleKey(static_cast<QKeyEvent*>(event));
    // Accepted whether or not the key can be bound, so it does not travel on to the parent
    // widgets.
    event->accept();
    return true;
  default: return QWidget::event(event);
  }
}

// Releases after this go to another widget; a Ctrl let go there would still count as held at the
// next key. The recorded combination itself is left as it is.
void RecordingDialogContent::focusOutEvent(QFocusEvent* event) {
  m_app.windowKeys().keyboard.releaseAll();
  QWidget::focusOutEvent(event);
}

void RecordingDialogContent::handleKey(QKeyEvent* key) {
  uiengine::KeyboardState& keyboard = m_app.windowKeys().keyboard;
  // Applied before the filter below, so releases and repeats also reach the held state, and a
  // modifier's own press already counts as held.
  keyboard.apply(*key);
  // Releases do not touch the recording: the combination stays on show after the keys are let go,
  // leaving the user free to click Save.
  if (key->type() != QEvent::KeyPress || key->isAutoRepeat()) return;
  std::set<QString> held;
  if (keyboard.isAltPressed()) held.insert(QStringLiteral("alt"));
  if (keyboard.isShiftPressed()) held.insert(QStringLiteral("shift"));
  // Control is recorded as "primary"; "ctrl" is never produced here, though stored records may
  // contain it.
  if (keyboard.isControlPressed()) held.insert(QStringLiteral("primary"));
  m_recording.keyDown(std::move(held), keyboard.isLogicalKeyHeld(uiengine::LogicalKey::altGraph),
                      shortcutKeyNameForEvent(*key), recordingIsModifierOrLock(key->key()), recordingKeyLabel(*key));
#ifdef Q_OS_LINUX
  // Has to follow keyDown, which would otherwise clear the mark and record the key.
  if (key->nativeModifiers() & kRecordingMod5) m_recording.altGraph();
#endif
  refresh();
}

// Derives everything shown from m_recording and keeps no state of its own, so it can be called at
// any time after construction.
void RecordingDialogContent::refresh() {
  AppContext& app = m_app;
  const ThemeData theme = MyTheme::of(app);
  const QString pressKeys = translate(app, QStringLiteral("shortcut-recording-press-keys-tip"));
  m_combo->setText(m_recording.formatCombo(pressKeys));
  const QColor titleColour = theme.palette().color(QPalette::WindowText);
  m_combo->setStyleSheet(QStringLiteral("color: %1;").arg((m_recording.recordedKey() ? titleColour : theme.hintColor).name(QColor::HexArgb)));
  const QColor red = theme.colorScheme.error;
  const QColor amber = QColor::fromRgba(theme_colors::orange);
  const QColor green = QColor::fromRgba(theme_colors::green);
  std::optional<DialogIcon> icon;
  QColor colour = theme.hintColor;
  QString text;
  const auto filled = [&](const char* key, const QString& with) {
    return translate(app, QString::fromLatin1(key)).replace(QStringLiteral("{}"), with);
  };
  switch (m_recording.status()) {
  case ShortcutRecording::Status::unsupportedKey:
    icon = DialogIcon::close;
    colour = red;
    // The label is set whenever the status is unsupportedKey, so the dereference holds; the same
    // goes for the conflicting action's id below.
    text = filled("shortcut-key-not-supported", *m_recording.unsupportedLabel());
    break;
  case ShortcutRecording::Status::needsModifier:
    icon = DialogIcon::close;
    colour = red;
    text = filled("shortcut-must-include-modifiers", QString::fromLatin1(ShortcutRecording::kModifierPrefix));
    break;
  case ShortcutRecording::Status::conflict: {
    icon = DialogIcon::warning;
    colour = amber;
    const QString other = *m_recording.conflictActionId();
    // Without a label function the bare action id is shown.
    text = translate(app, QStringLiteral("shortcut-already-bound-to")) + QStringLiteral(" \"") +
           (m_labelFor ? m_labelFor(other) : other) + QStringLiteral("\"");
    break;
  }
  case ShortcutRecording::Status::valid:
    icon = DialogIcon::check;
    colour = green;
    text = translate(app, QStringLiteral("Valid"));
    break;
  case ShortcutRecording::Status::pressKeys: text = pressKeys; break;
  }
  // Only direct children, the earlier icons, are removed; their deletion waits for the event loop.
  for (QWidget* old : m_statusIcon->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  if (icon) m_statusIcon->layout()->addWidget(new DialogIconWidget(*icon, colour, 18, m_statusIcon));
  // Hidden without an icon, so the prompt starts at the left edge instead of after an empty
  // square.
  m_statusIcon->setVisible(bool(icon));
  m_statusText->setText(text);
  m_statusText->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
  // "Replace" tells the user that saving takes the combination from another action; the button is
  // enabled then as well.
  m_save->setText(translate(app, m_recording.conflictActionId() ? QStringLiteral("Replace") : QStringLiteral("Save")));
  m_save->setEnabled(m_recording.canSave());
}

// Does nothing while the combination cannot be saved or before onSave has been set.
void RecordingDialogContent::save() {
  const std::optional<RecordingResult> result = m_recording.result();
  if (result && onSave) onSave(*result);
}

QCoro::Task<std::optional<RecordingResult>> showRecordingDialog(AppContext& app, OverlayDialogManager& manager,
                                                                QString actionId, QString actionLabel,
                                                                Json existingBindings,
                                                                RecordingDialogContent::LabelFor labelFor) {
  // The builder holds its own copies of the strings, bindings and label function; app is held by
  // reference and must outlive the dialog.
  DialogBuilder<RecordingResult> builder = [&app, actionId, actionLabel, existingBindings, labelFor](
                                               DialogSetState, DialogClose<RecordingResult> close, QWidget*) -> QWidget* {
    auto* content = new RecordingDialogContent(app, actionId, existingBindings, labelFor);
    content->onSave = [close](RecordingResult result) { close(std::move(result)); };
    auto* title = new QLabel(translate(app, QStringLiteral("Set shortcut")) + QStringLiteral(": ") + actionLabel);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont f = title->font();
    f.setPixelSize(18);
    f.setBold(true);
    title->setFont(f);
    auto* cancel = dialogButton(app, QStringLiteral("Cancel"), [close] { close(std::nullopt); }, {.isOutline = true});
    cancel->setObjectName(QStringLiteral("shortcutCancel"));
    // Like Save, it must not take the focus, or keys meant for the recording would go to the
    // button.
    cancel->setFocusPolicy(Qt::NoFocus);
    return new CustomAlertDialog(app, {.title = title,
                                       .content = content,
                                       .actions = QList<QWidget*>{cancel, content->saveButton()},
                                       .onCancel = [close] { close(std::nullopt); }});
  };
  // Suspends until one of the close calls above delivers a binding or none.
  co_return co_await manager.show<RecordingResult>(std::move(builder), {.clickMaskDismiss = false});
}

#include "moc_recording_dialog.cpp"

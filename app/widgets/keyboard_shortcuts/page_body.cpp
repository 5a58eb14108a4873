/*
 * Builds the scrollable list of shortcut actions and stores the changes made in it. A press starts
 * a detached coroutine that asks the window's ShortcutSettings for the change, waits for it, and
 * then calls rebuild(), which makes every row anew from what is stored; rows therefore never
 * update themselves. Binding changes and resets are queued with inTurn(), and each reads the
 * option, changes its "bindings" and writes the whole back. The list may be closed during any
 * wait, so the coroutines hold a QPointer to it and check that before using it again.
 */
#include "widgets/keyboard_shortcuts/page_body.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/dialog_icons.h"
#include "widgets/dialog_manager.h"
#include "widgets/option_write.h"
#include "widgets/keyboard_shortcuts/display.h"
#include "widgets/keyboard_shortcuts/recording_dialog.h"
#include "widgets/keyboard_shortcuts/shortcut_actions.h"
#include "context/app_context.h"
#include "generated_bridge/detached_task.h"
#include "models/shortcut_model.h"
#include "models/window_keys.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <variant>

using Json = nlohmann::ordered_json;

namespace {

constexpr int kShortcutIndentStep = 16;
constexpr int kShortcutButtonSize = 28;

Json emptyShortcutOption() { return Json{{"enabled", false}, {"bindings", Json::array()}}; }

// A flat button of one symbol, with its tip.
QToolButton* shortcutRowButton(const QString& name, const QString& tip, const QIcon& icon, const QString& glyph) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setFixedSize(kShortcutButtonSize, kShortcutButtonSize);
  // The clear button passes neither icon nor glyph: it gets its icon from followTheme()
  // afterwards.
  if (!icon.isNull()) button->setIcon(icon);
  else button->setText(glyph);
  return button;
}

// A label that reports a tap.
class ShortcutTapLabel : public QLabel {
public:
  ShortcutTapLabel(const QString& text, std::function<void()> onTap) : QLabel(text), m_onTap(std::move(onTap)) {
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A tap is a left release inside the label, so dragging off before letting go cancels it.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
    // The tap may already have rebuilt the list; this label still exists here only because
    // rebuild() defers the deletion of the old content.
    QLabel::mouseReleaseEvent(event);
  }

private:
  std::function<void()> m_onTap;
};

// Gives an object with non-null "bindings" and "enabled", whatever is stored. Text that is empty
// or not a JSON object counts as shortcuts off with no bindings; other keys, such as
// "pass_through", are kept, so writing the object back preserves them.
Json readShortcutOption(WindowKeys& keys) {
  const QString text = keys.store.readOption();
  if (text.isEmpty()) return emptyShortcutOption();
  Json json = Json::parse(text.toStdString(), nullptr, false);
  if (!json.is_object()) return emptyShortcutOption();
  if (!json.contains("bindings") || json["bindings"].is_null()) json["bindings"] = Json::array();
  if (!json.contains("enabled") || json["enabled"].is_null()) json["enabled"] = false;
  return json;
}

QCoro::Task<void> writeShortcutOption(WindowKeys& keys, Json json) {
  // If the write throws, the reload is skipped and the caller gets the exception.
  co_await keys.store.writeOption(QString::fromStdString(json.dump()));
  // The core reads its shortcuts again only when told.
  keys.store.reloadShortcuts();
}

// Run in turn by the window's ShortcutSettings, which outlives every list that queued them.
QCoro::Task<void> writeShortcutBinding(WindowKeys& keys, QString actionId, std::optional<Json> binding,
                                       std::optional<QString> clearActionId) {
  // Read when this change's turn comes, not when it was asked for, so it builds on the writes
  // queued before it instead of overwriting them.
  Json json = readShortcutOption(keys);
  Json kept = Json::array();
  for (Json& record : shortcutBindingMapsFrom(json["bindings"])) {
    const QString action = QString::fromStdString(record["action"].get<std::string>());
    // Every record of the action goes, duplicates included, and so does every record of the action
    // that gives up its keys. Giving "a" the keys of "b" drops the records of both and appends one
    // new record for "a"; without a new binding, "a" is simply cleared.
    if (action == actionId || (clearActionId && action == *clearActionId)) continue;
    kept.push_back(std::move(record));
  }
  if (binding) kept.push_back(std::move(*binding));
  json["bindings"] = std::move(kept);
  co_await writeShortcutOption(keys, std::move(json));
}

QCoro::Task<void> writeDefaultShortcuts(WindowKeys& keys) {
  Json json = readShortcutOption(keys);
  const Json defaults = Json::parse(keys.store.defaultBindings().toStdString(), nullptr, false);
  // Checked before anything is written, so an unusable default list leaves the stored bindings as
  // they were. The task still ends normally.
  if (!defaults.is_array()) {
    qCWarning(lcShortcuts) << "the core's default shortcuts are not a JSON list; nothing was reset";
    co_return;
  }
  // Only the bindings are replaced; the on and pass-through switches keep their values.
  json["bindings"] = filterDefaultBindingsForPlatform(defaults, ShortcutSettings::currentPlatformCapabilities());
  co_await writeShortcutOption(keys, std::move(json));
}

} // namespace

// m_header is initialised from m_settings, so m_settings must be declared before it in the class.
KeyboardShortcutsPageBody::KeyboardShortcutsPageBody(AppContext& app, Settings settings, QWidget* parent)
    : QScrollArea(parent), m_app(app), m_settings(std::move(settings)), m_header(m_settings.header) {
  setObjectName(QStringLiteral("KeyboardShortcutsPageBody"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rebuild();
}

void KeyboardShortcutsPageBody::rebuild() {
  // The header is the caller's: it moves to the new list.
  if (m_header) m_header->setParent(nullptr);
  // Taken out first because setWidget() deletes the widget it replaces at once. The header has to
  // leave before that too, or it would be deleted with the old content.
  QWidget* old = takeWidget();
  setWidget(build());
  if (old) {
    old->hide();
    old->deleteLater(); // the press that asked for this may still be running in it
  }
}

void KeyboardShortcutsPageBody::run(QCoro::Task<void> task, const char* what) {
  startDetached(std::move(task), lcShortcuts(), what);
}

Json KeyboardShortcutsPageBody::readJson() { return readShortcutOption(m_app.windowKeys()); }

QCoro::Task<void> KeyboardShortcutsPageBody::setBinding(QString actionId, std::optional<Json> binding,
                                                        std::optional<QString> clearActionId) {
  // The list can be destroyed during the wait below, so afterwards `this` is used only if this
  // pointer is still set. The queued lambda holds copies of the arguments and a reference to the
  // window's keys, nothing of the list.
  const QPointer<KeyboardShortcutsPageBody> self(this);
  WindowKeys& keys = m_app.windowKeys();
  // The change is the window's, not this list's: a list closed while an earlier write runs still
  // has its change stored (the user made it), and the list is built again only while it is there.
  // Refused, it is said; the list is built again on what is stored either way.
  co_await writeOrShowStored(m_app, keys.settings.inTurn([&keys, actionId, binding, clearActionId] {
    return writeShortcutBinding(keys, actionId, binding, clearActionId);
  }));
  if (self) self->rebuild();
}

QCoro::Task<void> KeyboardShortcutsPageBody::edit(QString actionId) {
  const QPointer<KeyboardShortcutsPageBody> self(this);
  // A snapshot for the dialog to compare with; the write reads the option again in its turn.
  const Json bindings = shortcutBindingMapsFrom(readJson()["bindings"]);
  const std::optional<RecordingResult> result =
      co_await showRecordingDialog(m_app, windowDialogManager(m_app), actionId, labelFor(actionId), bindings,
                                   [self](const QString& id) { return self ? self->labelFor(id) : id; });
  // Unlike a write already queued, an edit whose list closed while the dialog was open is dropped.
  if (!result || !self) co_return;
  // The new binding and the removal from the other action go into one write, so neither is stored
  // without the other.
  co_await setBinding(actionId, result->binding, result->clearActionId);
}

QCoro::Task<void> KeyboardShortcutsPageBody::clear(QString actionId) { co_await setBinding(actionId, std::nullopt); }

QString KeyboardShortcutsPageBody::labelFor(const QString& actionId) const {
  // Searches the groups of all platforms, so an action that has no row here still gets its label.
  // An unknown id is returned as it is.
  for (const KeyboardShortcutActionEntry& entry : allActionEntries(keyboardShortcutActionGroups()))
    if (entry.id == actionId) return translate(m_app, entry.label);
  return actionId;
}

QCoro::Task<void> KeyboardShortcutsPageBody::resetToDefaultsWithConfirm() {
  const QPointer<KeyboardShortcutsPageBody> self(this);
  // The builder captures this reference and not `this`, so the dialog does not depend on the list.
  AppContext& app = m_app;
  DialogBuilder<bool> builder = [&app](DialogSetState, DialogClose<bool> close, QWidget*) -> QWidget* {
    auto* title = new QLabel(translate(app, QStringLiteral("Reset to defaults")));
    QFont f = title->font();
    f.setPixelSize(18);
    f.setBold(true);
    title->setFont(f);
    auto* text = new QLabel(translate(app, QStringLiteral("shortcut-reset-confirm-tip")));
    text->setWordWrap(true);
    auto* cancel = dialogButton(app, QStringLiteral("Cancel"), [close] { close(false); }, {.isOutline = true});
    auto* ok = dialogButton(app, QStringLiteral("OK"), [close] { close(true); });
    return new CustomAlertDialog(app, {.title = title,
                                       .content = text,
                                       .actions = QList<QWidget*>{cancel, ok},
                                       .onSubmit = [close] { close(true); },
                                       .onCancel = [close] { close(false); }});
  };
  const std::optional<bool> answer = co_await windowDialogManager(app).show<bool>(std::move(builder));
  // A dialog closed without an answer gives an empty optional, which differs from true just as
  // false does.
  if (answer != true || !self) co_return;
  co_await resetToDefaults();
}

QCoro::Task<void> KeyboardShortcutsPageBody::resetToDefaults() {
  const QPointer<KeyboardShortcutsPageBody> self(this);
  WindowKeys& keys = m_app.windowKeys();
  co_await writeOrShowStored(m_app, keys.settings.inTurn([&keys] { return writeDefaultShortcuts(keys); }));
  if (self) self->rebuild();
}

QCoro::Task<void> KeyboardShortcutsPageBody::setEnabled(bool on) {
  const QPointer<KeyboardShortcutsPageBody> self(this);
  co_await writeOrShowStored(m_app, m_app.windowKeys().settings.setEnabled(on));
  // Rebuilt even after a refusal, which brings the list back to the stored state; switching on or
  // off also adds or removes all the groups.
  if (self) self->rebuild();
}

QCoro::Task<void> KeyboardShortcutsPageBody::setPassThrough(bool on) {
  const QPointer<KeyboardShortcutsPageBody> self(this);
  co_await writeOrShowStored(m_app, m_app.windowKeys().settings.setPassThrough(on));
  if (self) self->rebuild();
}

// ---- building

QWidget* KeyboardShortcutsPageBody::build() {
  AppContext& app = m_app;
  ShortcutSettings& settings = app.windowKeys().settings;
  // While shortcuts are off the page has only the header, the first toggle and the description: no
  // pass-through toggle and no rows.
  const bool enabled = settings.isEnabled();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("shortcutsList"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(4);
  if (m_header) {
    // The layout makes the header a child of this content, which is why rebuild() has to detach
    // it.
    column->addWidget(m_header);
    column->addSpacing(12);
  }
  if (m_settings.showToggles) {
    column->addWidget(toggleRow(QStringLiteral("Enable keyboard shortcuts in remote session"), enabled,
                                [this](bool on) { run(setEnabled(on), "switching the shortcuts"); }));
    if (enabled)
      column->addWidget(toggleRow(QStringLiteral("Pass-through to remote"), settings.isPassThrough(),
                                  [this](bool on) { run(setPassThrough(on), "switching the pass-through"); }));
  }
  auto* description = new QLabel(translate(app, QStringLiteral("shortcut-page-description")), content);
  description->setObjectName(QStringLiteral("shortcutDescription"));
  description->setWordWrap(true);
  // The ARGB form keeps the colour's transparency, which the plain hex name would lose.
  description->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(app).hintColor.name(QColor::HexArgb)));
  column->addWidget(description);
  if (enabled) {
    for (const KeyboardShortcutActionGroup& group :
         filterKeyboardShortcutActionGroupsForPlatform(ShortcutSettings::currentPlatformCapabilities()))
      column->addWidget(buildGroup(group));
  }
  // The content grows to fill the view, so the stretch takes the spare height and a short list
  // stays at the top.
  column->addStretch(1);
  return content;
}

QWidget* KeyboardShortcutsPageBody::buildHeading(const QString& title, bool sub) {
  auto* heading = new QWidget;
  // Named after the untranslated title, so the name is the same in every language.
  heading->setObjectName(QStringLiteral("shortcutHeading:") + title);
  auto* row = new QHBoxLayout(heading);
  row->setContentsMargins(sub ? kShortcutIndentStep : 0, sub ? 6 : 14, 0, 2);
  row->setSpacing(8);
  auto* label = new QLabel(translate(m_app, title), heading);
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setPixelSize(sub ? 13 : 15);
  f.setBold(!sub);
  label->setFont(f);
  if (sub) label->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::of(m_app).hintColor.name(QColor::HexArgb)));
  row->addWidget(label);
  auto* rule = new QFrame(heading);
  rule->setFixedHeight(sub ? 1 : 2);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(MyTheme::color(m_app).border.name(QColor::HexArgb)));
  row->addWidget(rule, 1, Qt::AlignVCenter);
  return heading;
}

QWidget* KeyboardShortcutsPageBody::buildGroup(const KeyboardShortcutActionGroup& group) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("shortcutGroup:") + group.title);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(buildHeading(group.title, false));
  for (const KeyboardShortcutActionGroupChild& child : group.children) {
    // A child that is not an entry must be a subgroup; std::get throws if the variant holds
    // anything else.
    if (const auto* entry = std::get_if<KeyboardShortcutActionEntry>(&child)) column->addWidget(buildRow(*entry, 1));
    else column->addWidget(buildSubgroup(std::get<KeyboardShortcutActionSubgroup>(child)));
  }
  return box;
}

QWidget* KeyboardShortcutsPageBody::buildSubgroup(const KeyboardShortcutActionSubgroup& subgroup) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(buildHeading(subgroup.title, true));
  for (const KeyboardShortcutActionEntry& entry : subgroup.entries) column->addWidget(buildRow(entry, 2));
  return box;
}

QWidget* KeyboardShortcutsPageBody::buildRow(const KeyboardShortcutActionEntry& entry, int indent) {
  AppContext& app = m_app;
  const ThemeData theme = MyTheme::of(app);
  // Bound combinations show even while they are passed through to the peer.
  const std::optional<QString> hint = ShortcutDisplay::of(app).formatFor(entry.id, false);
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("shortcutRow:") + entry.id);
  auto* label = new QLabel(translate(app, entry.label), row);
  label->setObjectName(QStringLiteral("shortcutLabel"));
  label->setTextFormat(Qt::PlainText);
  auto* keys = new QLabel(hint.value_or(QStringLiteral("\u2014")), row);
  keys->setObjectName(QStringLiteral("shortcutKeys"));
  keys->setTextFormat(Qt::PlainText);
  if (hint) {
    QFont mono(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    keys->setFont(mono);
  } else {
    keys->setStyleSheet(QStringLiteral("color: %1;").arg(theme.hintColor.name(QColor::HexArgb)));
  }
  const QString editTip = m_settings.editTooltip.isEmpty() ? translate(app, QStringLiteral("Edit")) : m_settings.editTooltip;
  auto* edit = shortcutRowButton(QStringLiteral("shortcutEdit"), editTip, QIcon(), QStringLiteral("\u270E"));
  // Copied for the click handlers: `entry` is a reference to a group list that is gone once the
  // page is built.
  const QString id = entry.id;
  // `this->` is needed because the local variable `edit` hides the method of that name; the same
  // goes for `clear` below.
  connect(edit, &QToolButton::clicked, this, [this, id] { run(this->edit(id), "editing a shortcut"); });
  QWidget* clearSlot = nullptr;
  if (hint) {
    auto* clear = shortcutRowButton(QStringLiteral("shortcutClear"), translate(app, QStringLiteral("Clear")), QIcon(), QString());
    MyTheme::followTheme(app, clear, [clear](const ThemeData& current) {
      clear->setIcon(dialogIcon(DialogIcon::close, current.palette().color(QPalette::WindowText), 16));
    });
    connect(clear, &QToolButton::clicked, this, [this, id] { run(this->clear(id), "clearing a shortcut"); });
    clearSlot = clear;
  } else {
    // An empty slot keeps the columns in line.
    clearSlot = new QWidget;
    clearSlot->setFixedSize(kShortcutButtonSize, kShortcutButtonSize);
  }
  auto* layout = new QHBoxLayout(row);
  // Rows directly in a group have indent 1, 16 pixels, and rows of a subgroup indent 2, 32 pixels,
  // one step deeper than the subgroup's heading.
  layout->setContentsMargins(indent * kShortcutIndentStep, 0, 0, 0);
  layout->setSpacing(8);
  // Compact rows put label and keys side by side, sharing the width 5 to 4; otherwise the keys
  // stand below the label.
  if (m_settings.compact) {
    layout->addWidget(label, 5);
    layout->addWidget(keys, 4);
  } else {
    auto* tile = new QWidget(row);
    auto* lines = new QVBoxLayout(tile);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(2);
    lines->addWidget(label);
    lines->addWidget(keys);
    layout->addWidget(tile, 1);
  }
  layout->addWidget(edit);
  layout->addWidget(clearSlot);
  return row;
}

QWidget* KeyboardShortcutsPageBody::toggleRow(const QString& label, bool value, std::function<void(bool)> onChanged) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("shortcutToggle:") + label);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* box = new QCheckBox(row);
  box->setChecked(value);
  // The store decides the mark; a click asks for the change.
  connect(box, &QCheckBox::clicked, row, [box, value, onChanged](bool checked) {
    // Qt has flipped the mark before clicked arrives, so it is put back before the change is asked
    // for. setChecked() does not emit clicked, so this handler does not run again; the new mark
    // comes with the rebuilt row.
    box->setChecked(value);
    onChanged(checked);
  });
  layout->addWidget(box);
  // A tap on the label has no checked state to report, so it asks for the opposite of the value
  // the row was built with: false asks for true.
  layout->addWidget(new ShortcutTapLabel(translate(m_app, label), [value, onChanged] { onChanged(!value); }), 1);
  return row;
}

#include "moc_page_body.cpp"

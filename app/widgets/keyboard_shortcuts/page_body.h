#pragma once
// The list of bindable shortcut actions with their bindings, and the edit, clear and reset that
// change them. Everything is read from the local option "keyboard-shortcuts" when the list is built;
// every change reads it afresh, writes it, has the core reload it and builds the list again.

#include <nlohmann/json_fwd.hpp>

#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class AppContext;
class OverlayDialogManager;
struct KeyboardShortcutActionEntry;
struct KeyboardShortcutActionGroup;
struct KeyboardShortcutActionSubgroup;

class KeyboardShortcutsPageBody : public QScrollArea {
  Q_OBJECT
public:
  struct Settings {
    bool compact = true; // one-line rows; list tiles when false
    QString editTooltip; // empty: the translation of "Edit"
    QWidget* header = nullptr; // shown at the top of the list
    bool showToggles = false; // the enable and pass-through switches at the top
  };

  KeyboardShortcutsPageBody(AppContext& app, Settings settings, QWidget* parent = nullptr);

  // Asks "Reset to defaults" and, on OK, replaces the bindings with the core's defaults.
  QCoro::Task<void> resetToDefaultsWithConfirm();
  // Builds the list again from the stored option.
  void rebuild();

  // What the rows and buttons do (a test drives them as a press would).
  QCoro::Task<void> edit(QString actionId);
  QCoro::Task<void> clear(QString actionId);
  QCoro::Task<void> setEnabled(bool on);
  QCoro::Task<void> setPassThrough(bool on);
  // Changes the bindings of one action: its records (and those of clearActionId) go, the new one is
  // appended. Run in turn with every other change of the option.
  QCoro::Task<void> setBinding(QString actionId, std::optional<nlohmann::ordered_json> binding,
                               std::optional<QString> clearActionId = std::nullopt);
  QCoro::Task<void> resetToDefaults();

  // The stored option as an object with "enabled" and "bindings"; {"enabled": false, "bindings": []}
  // for anything unreadable.
  nlohmann::ordered_json readJson();
  // The translated label of an action id over the whole table; an unknown id as it is.
  QString labelFor(const QString& actionId) const;

private:
  QWidget* build();
  QWidget* buildGroup(const KeyboardShortcutActionGroup& group);
  QWidget* buildSubgroup(const KeyboardShortcutActionSubgroup& subgroup);
  QWidget* buildHeading(const QString& title, bool sub);
  QWidget* buildRow(const KeyboardShortcutActionEntry& entry, int indent);
  QWidget* toggleRow(const QString& label, bool value, std::function<void(bool)> onChanged);
  void run(QCoro::Task<void> task, const char* what);

  AppContext& m_app;
  Settings m_settings;
  QPointer<QWidget> m_header;
};

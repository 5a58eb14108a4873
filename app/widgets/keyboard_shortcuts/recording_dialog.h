#pragma once
// The dialog that records one key combination for one shortcut action: it shows the combination as
// it is pressed, says whether it can be used and whether another action has it, and answers the new
// binding with the action whose binding it replaces. Writing the answer is the caller's.

#include <nlohmann/json.hpp>

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>

class AppContext;
class OverlayDialogManager;
class QKeyEvent;
class QLabel;
class QPushButton;

struct RecordingResult {
  nlohmann::ordered_json binding; // "action", "mods" (in the saved order), "key"
  std::optional<QString> clearActionId; // the other action that had the combination
};

// The recording's rules, without a window. Every key-down starts the combination afresh: the
// modifiers held then and the key pressed.
class ShortcutRecording {
public:
  enum class Status { unsupportedKey, needsModifier, conflict, valid, pressKeys };

  // `existing`: the cleaned binding records of every action.
  ShortcutRecording(QString actionId, nlohmann::ordered_json existing);

  // A key-down: the modifiers held ("primary", "alt", "shift"), whether AltGr is among the held
  // keys, the key's binding name (none: it has none), whether the key is a modifier or lock key
  // (never reported as unsupported) and its label.
  void keyDown(std::set<QString> heldMods, bool altGrHeld, std::optional<QString> keyName, bool modifierOrLock,
               const QString& label);
  // AltGr seen in the native modifiers of a key-down (X11's Mod5).
  void altGraph();

  const std::optional<QString>& recordedKey() const { return m_key; }
  const std::optional<QString>& unsupportedLabel() const { return m_unsupported; }
  bool hasRequiredPrefix() const { return !m_mods.empty(); }
  bool canSave() const { return m_key && hasRequiredPrefix(); }
  // The first other action whose record has the recorded key and exactly the held modifiers, as
  // stored ("ctrl" is not "primary").
  std::optional<QString> conflictActionId() const;
  Status status() const;
  // "Ctrl+Alt+K"; `pressKeysTip` when nothing is held or recorded.
  QString formatCombo(const QString& pressKeysTip) const;
  // The result Save gives, or none while it cannot be saved.
  std::optional<RecordingResult> result() const;

  static constexpr const char* kModifierPrefix = "Ctrl / Alt / Shift";
  static constexpr const char* kAltGraphLabel = "AltGr";

private:
  QString m_actionId;
  nlohmann::ordered_json m_existing;
  std::set<QString> m_mods;
  std::optional<QString> m_key;
  std::optional<QString> m_unsupported;
};

// The dialog's content: it holds the keyboard and records every key but Escape (which closes).
class RecordingDialogContent : public QWidget {
  Q_OBJECT
public:
  using LabelFor = std::function<QString(const QString& actionId)>;
  RecordingDialogContent(AppContext& app, const QString& actionId, nlohmann::ordered_json existing, LabelFor labelFor,
                         QWidget* parent = nullptr);
  ~RecordingDialogContent() override;

  // The Save (or Replace) button, made by the content, placed by the dialog.
  QPushButton* saveButton() const { return m_save; }
  std::function<void(RecordingResult)> onSave;

protected:
  bool event(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  QLabel* comboLabel() const { return m_combo; }
  QLabel* statusLabel() const { return m_statusText; }

  void handleKey(QKeyEvent* key);
  void refresh();
  void save();

  AppContext& m_app;
  ShortcutRecording m_recording;
  LabelFor m_labelFor;
  QLabel* m_combo = nullptr;
  QWidget* m_statusIcon = nullptr;
  QLabel* m_statusText = nullptr;
  QPushButton* m_save = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QLabel* comboLabel(const RecordingDialogContent& self) { return self.comboLabel(); }
    static QLabel* statusLabel(const RecordingDialogContent& self) { return self.statusLabel(); }
  };
};

// Shows the dialog over the manager's overlay; a click outside does not close it. None when it was
// cancelled (Escape or "Cancel").
QCoro::Task<std::optional<RecordingResult>> showRecordingDialog(AppContext& app, OverlayDialogManager& manager,
                                                                QString actionId, QString actionLabel,
                                                                nlohmann::ordered_json existingBindings,
                                                                RecordingDialogContent::LabelFor labelFor);

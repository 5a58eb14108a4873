#pragma once
// The toolbar's small buttons and menus: pin, mobile actions, control actions, chat, voice call,
// recording and close. Each follows the session state it shows and rebuilds itself when that changes.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AppContext;
class FFI;
class ToolbarState;

namespace remote_toolbar {

class IconMenuButton;
class IconSubmenuButton;

// The key bound to a shortcut action as the control menu shows it beside the label ("Ctrl+Alt+Del"),
// or empty when there is none or shortcuts are off.
QString shortcutHintFor(AppContext& app, const QString& actionId);

// A slot whose one child is made anew by `build` (null: nothing shown) each time rebuild() runs.
class RebuildingSlot : public QWidget {
  Q_OBJECT
public:
  using Builder = std::function<QWidget*(QWidget* parent)>;
  explicit RebuildingSlot(Builder build, QWidget* parent = nullptr);
  void rebuild();

private:
  Builder m_build;
  QPointer<QWidget> m_current;

  // What shows now, or null.
  QWidget* current() const { return m_current; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* current(const RebuildingSlot& self) { return self.current(); }
  };
};

// Pinned or not, following the tab's toolbar state; a press flips it.
class PinMenu : public RebuildingSlot {
  Q_OBJECT
public:
  PinMenu(AppContext& app, std::shared_ptr<ToolbarState> state, QWidget* parent = nullptr);
};

// Only for Android peers: shows or hides the session's mobile-actions bar.
class MobileActionMenu : public RebuildingSlot {
  Q_OBJECT
public:
  MobileActionMenu(AppContext& app, FFI& ffi, QWidget* parent = nullptr);
};

// "Control Actions": the control records, made each time the menu opens, with bound keys shown.
class ControlMenu : public QWidget {
  Q_OBJECT
public:
  ControlMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent = nullptr);

private:
  IconSubmenuButton* m_button = nullptr;

  IconSubmenuButton* button() const { return m_button; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static IconSubmenuButton* button(const ControlMenu& self) { return self.button(); }
  };
};

// "Text chat" (near the chat button) and "Voice call".
class ChatMenu : public QWidget {
  Q_OBJECT
public:
  ChatMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent = nullptr);
  // The chat window opens (or closes) 12 pixels below the button's top-left corner.
  void textChat();

private:
  QPointer<FFI> m_ffi;
  IconSubmenuButton* m_button = nullptr;
};

// The waiting call's cancel button, or the connected call's menu; nothing otherwise.
class VoiceCallMenu : public RebuildingSlot {
  Q_OBJECT
public:
  VoiceCallMenu(AppContext& app, FFI& ffi, QWidget* parent = nullptr);
};

// Start or stop the session recording, unless hidden by "hide-recording-button" or not permitted.
class RecordMenu : public RebuildingSlot {
  Q_OBJECT
public:
  RecordMenu(AppContext& app, FFI& ffi, QWidget* parent = nullptr);
};

// Close the session's tab, after the end-of-connection note where it applies.
class CloseMenu : public QWidget {
  Q_OBJECT
public:
  CloseMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent = nullptr);
};

} // namespace remote_toolbar

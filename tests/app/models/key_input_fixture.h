/*
 * Runs the key path of one window and one session without a core. A test calls down, repeat or up
 * on KeyPath; the event passes through KeyboardState, and what that lets through reaches
 * InputKeyHandler, which acts on the recording session. The test then reads the session's lists.
 * Key messages and other calls go to separate lists, so the order between the two kinds is not
 * kept.
 */
#pragma once
// A session for the key path that records what would reach the core, a shortcut store in memory,
// and the window's pieces (keyboard state, shortcut settings, fired keys) around an InputKeyHandler.

#include "models/input_key_handler.h"
#include "models/shortcut_model.h"

#include <uiengine/keyboard_state.h>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

// The key message as the core gets it.
struct KeyMessage {
  QString character;
  int usbHid;
  int lockModes;
  bool downOrUp;
  bool operator==(const KeyMessage&) const = default;
};

// Qt Test finds this overload by the argument's type and prints its text when a QCOMPARE fails,
// for example ("a", 4, 0, true). It frees the text with delete[], hence qstrdup.
inline char* toString(const KeyMessage& m) {
  return qstrdup(QStringLiteral("(\"%1\", %2, %3, %4)")
                     .arg(m.character)
                     .arg(m.usbHid)
                     .arg(m.lockModes)
                     .arg(m.downOrUp ? QStringLiteral("true") : QStringLiteral("false"))
                     .toUtf8()
                     .constData());
}

class RecordingKeySession : public KeyInputSession {
public:
  bool viewOnly = false;
  bool camera = false;
  bool closed = false;
  bool toolkitInput = true;
  bool relativeMouse = false;
  std::vector<KeyMessage> keys;
  QStringList calls; // everything else, in order
  QStringList triggered;
  std::function<void(const QString&)> onTrigger; // what the action does to the session

  bool isViewOnly() const override { return viewOnly; }
  bool isCameraSession() const override { return camera; }
  bool isSessionClosed() const override { return closed; }
  bool isInputSourceToolkit() override { return toolkitInput; }
  // Refuses each key, so a test can turn relative mouse mode on without the mouse path swallowing
  // the keys.
  bool relativeMouseTakesKey(const uiengine::KeyEvent&, bool, bool, bool) override { return false; }
  bool isRelativeMouseMode() const override { return relativeMouse; }
  // Changes the flag as well as logging the call, so the handler sees the mode off when it asks
  // again.
  void setRelativeMouseModeOff() override {
    relativeMouse = false;
    calls << QStringLiteral("relativeMouseOff");
  }
  void sendKeyEvent(const QString& character, int usbHid, int lockModes, bool downOrUp) override {
    keys.push_back({character, usbHid, lockModes, downOrUp});
  }
  // The five flags after down are left out of the log, so a test cannot check modifiers through
  // this call.
  void sendInputKey(const QString& name, bool down, bool, bool, bool, bool, bool) override {
    calls << QStringLiteral("inputKey %1 %2").arg(name, down ? QStringLiteral("down") : QStringLiteral("up"));
  }
  void enterOrLeaveCore(bool enter) override {
    calls << QStringLiteral("enterOrLeave %1").arg(enter ? QStringLiteral("true") : QStringLiteral("false"));
  }
  void setCurrentSession() override { calls << QStringLiteral("setCurSessionId"); }
  void pointerEnterOrLeave(bool enter) override {
    calls << QStringLiteral("pointer %1").arg(enter ? QStringLiteral("true") : QStringLiteral("false"));
  }
  void triggerShortcut(const QString& action) override {
    // The action is listed before onTrigger runs, so it is on record even when the callback
    // changes the session.
    triggered << action;
    if (onTrigger) onTrigger(action);
  }
};

class MemoryShortcutStore : public ShortcutStore {
public:
  QString text;
  QString defaults;
  int reads = 0;
  int writes = 0;
  int reloads = 0;

  QString readOption() override {
    ++reads;
    return text;
  }
  // Nothing here suspends, so text holds the new value as soon as the call returns, awaited or
  // not.
  QCoro::Task<void> writeOption(QString value) override {
    ++writes;
    text = value;
    co_return;
  }
  void reloadShortcuts() override { ++reloads; }
  QString defaultBindings() override { return defaults; }
};

// One window's key pieces and one session's key path over them.
struct KeyPath {
  // The order of these members matters: they are built from top to bottom, settings refers to
  // store, and handler refers to the four pieces above it.
  MemoryShortcutStore store;
  ShortcutSettings settings{store};
  // The lock modes are fixed at 0, so the machine's own Caps Lock or Num Lock cannot change a
  // test's result.
  uiengine::KeyboardState keyboard{[] { return std::optional<uiengine::LockModes>(0u); }};
  LocalShortcutKeys windowKeys;
  RecordingKeySession session;
  InputKeyHandler handler{session, keyboard, settings, windowKeys};

  // Through the keyboard state, as the view's focus scope does.
  void key(uiengine::KeyEventKind kind, uint32_t usage, QString character = {},
           uiengine::LogicalKey logical = uiengine::LogicalKey::other) {
    uiengine::KeyEvent event;
    event.kind = kind;
    event.physicalKey = usage;
    // The value other means "not given": the logical key is then worked out from the physical one,
    // which makes modifier keys come out as modifiers. A logical key passed explicitly wins.
    event.logicalKey = logical == uiengine::LogicalKey::other ? uiengine::modifierOfPhysicalKey(usage) : logical;
    // A key release carries no character, even if the caller passed one.
    if (kind != uiengine::KeyEventKind::up) event.character = character;
    // The keyboard state may drop an event; the handler then never hears of it.
    if (auto applied = keyboard.apply(event)) handler.handleKeyEvent(*applied);
  }
  void down(uint32_t usage, QString character = {}, uiengine::LogicalKey logical = uiengine::LogicalKey::other) {
    key(uiengine::KeyEventKind::down, usage, std::move(character), logical);
  }
  void repeat(uint32_t usage, QString character = {}) { key(uiengine::KeyEventKind::repeat, usage, std::move(character)); }
  void up(uint32_t usage) { key(uiengine::KeyEventKind::up, usage); }
};

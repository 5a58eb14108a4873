#pragma once
// The session toolbar's "Keyboard Settings" menu of a remote-desktop session: how local keys reach
// the peer (keyboard mode, input source), view-only and the local cursor on the peer, the session's
// keyboard toggles, the trackpad speed and the hardware buttons of an Android peer. Without the
// keyboard permission it shows nothing at all.

#include "desktop/widgets/remote_toolbar_kit.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class AppContext;
class FFI;

namespace remote_toolbar {

// A keyboard mode and its menu label.
struct InputModeMenu {
  QString key;
  QString menu;
};

// The keyboard modes offered for the session, in menu order: the input source "Input source 2"
// narrows them to one, a Wayland peer to "map", and the core's support to what it can do.
std::vector<InputModeMenu> offeredKeyboardModes(FFI& ffi);

class KeyboardMenu : public QWidget {
  Q_OBJECT
public:
  KeyboardMenu(AppContext& app, QString id, FFI& ffi, QWidget* parent = nullptr);

  // The entries as the menu would show them now.
  std::vector<MenuEntry> menuChildren();
  // Reads the keyboard mode again; the open menu follows.
  void refreshKeyboardMode();

private:
  void follow();
  std::vector<MenuEntry> keyboardModeEntries();
  // For a macOS peer: the local keyboard's layout type, which opens its chooser.
  std::vector<MenuEntry> localKeyboardTypeEntries();
  std::vector<MenuEntry> inputSourceEntries();
  std::vector<MenuEntry> viewModeEntries();
  std::vector<MenuEntry> mobileActionEntries();

  AppContext& m_app;
  QString m_id;
  QPointer<FFI> m_ffi;
  IconSubmenuButton* m_button = nullptr;
  std::optional<QString> m_mode;
  int m_modeQuery = 0; // answers of older queries are dropped

  IconSubmenuButton* submenuButton() const { return m_button; }
  // The session's keyboard mode as last read; none until the query answered.
  const std::optional<QString>& keyboardMode() const { return m_mode; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static IconSubmenuButton* submenuButton(const KeyboardMenu& self) { return self.submenuButton(); }
    static const std::optional<QString>& keyboardMode(const KeyboardMenu& self) { return self.keyboardMode(); }
  };
};

} // namespace remote_toolbar

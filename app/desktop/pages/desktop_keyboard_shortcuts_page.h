#pragma once
// The keyboard shortcuts of remote sessions in the settings: the General tab's card (switch them on,
// pass them through, open the page) and the page pushed over the settings that lists every action
// with its binding.

#include <QWidget>

#include <functional>

class AppContext;
class KeyboardShortcutsPageBody;
class QPushButton;

class DesktopKeyboardShortcutsPage : public QWidget {
  Q_OBJECT
public:
  // `onBack`: leaves the page (the settings page pops it).
  DesktopKeyboardShortcutsPage(AppContext& app, std::function<void()> onBack, QWidget* parent = nullptr);

private:
  KeyboardShortcutsPageBody* m_body = nullptr;
  QPushButton* m_back = nullptr;
  QPushButton* m_reset = nullptr;

  QPushButton* backButton() const { return m_back; }
  KeyboardShortcutsPageBody* body() const { return m_body; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QPushButton* backButton(const DesktopKeyboardShortcutsPage& self) { return self.backButton(); }
    static KeyboardShortcutsPageBody* body(const DesktopKeyboardShortcutsPage& self) { return self.body(); }
  };
};

namespace setting_page {

// The General tab's "Keyboard shortcuts" card; it builds itself again when one of its switches
// changes, without the rest of the tab.
QWidget* keyboardShortcutsCard(AppContext& app);

} // namespace setting_page

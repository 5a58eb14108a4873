#pragma once
// A dialog button that counts down: it shows "<text> (<n>s)", lowers n once a second, and when
// the time is up can press itself. Message boxes use it for an "OK" with a time-out.

#include <QPushButton>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class AppContext;

class CountDownButton : public QPushButton {
  Q_OBJECT
public:
  using Translate = std::function<QString(const QString&)>;

  // Without `onPressed` the button is disabled. `tick` is one second except in tests.
  CountDownButton(QString text, std::function<void()> onPressed, int submitTimeout, bool submitOnTimeout,
                  Translate translate, QWidget* parent = nullptr, std::chrono::milliseconds tick = std::chrono::seconds(1));
  // Translates the text through the window's core.
  CountDownButton(AppContext& app, QString text, std::function<void()> onPressed, int submitTimeout,
                  bool submitOnTimeout, QWidget* parent = nullptr);

private:
  int countdownSeconds() const { return m_countdownSeconds; }
  bool isCounting() const { return m_timer.isActive(); }

  void tick();
  void refreshText();

  QString m_text;
  std::function<void()> m_onPressed;
  bool m_submitOnTimeout;
  Translate m_translate;
  int m_countdownSeconds;
  QTimer m_timer; // a member: destroying the button stops it

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static int countdownSeconds(const CountDownButton& self) { return self.countdownSeconds(); }
    static bool isCounting(const CountDownButton& self) { return self.isCounting(); }
  };
};

#pragma once
// The home page's account card: who is signed in to the API server's account, or the way in
// ("Entrar") and to a new account ("Criar conta"). Its texts are fixed Portuguese and never
// translated.

#include <QPointer>
#include <QWidget>

class AppContext;
class FFI;
class QVBoxLayout;
class UserModel;

class BrisenContaCard : public QWidget {
  Q_OBJECT
public:
  static constexpr const char* kCreateAccountUrl = "https://brisendesk.org/account/new";

  // The session is the window's app-wide one: its account shows, its login dialog signs in.
  BrisenContaCard(AppContext& app, FFI& session, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void rebuild();
  void elideName();

  AppContext& m_app;
  FFI& m_session;
  UserModel& m_user;
  QVBoxLayout* m_column;
  QWidget* m_content = nullptr;
  QPointer<class QLabel> m_name; // signed in
};

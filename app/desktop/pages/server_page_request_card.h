#pragma once
// The request card of a client that waits for approval: who asks (an initial in a circle, the name or
// the peer id) and for what kind of session, with "Aceitar" and "Recusar". Its texts are fixed
// Portuguese ones and are not translated. What the buttons do is the control panel's: the card only
// reports the press.

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class AppContext;
class QLabel;
class QPushButton;
class QWidget;
struct Client;

// The kind of session the client asks for, as the card describes it.
QString brisenDescricaoPedido(const Client& client);

class BrisenCartaoPedido : public QFrame {
  Q_OBJECT
public:
  static constexpr int kOneRowMinWidth = 420;

  BrisenCartaoPedido(AppContext& app, std::shared_ptr<Client> client, bool showAccept, QWidget* parent = nullptr);

  // The accept button is offered unless incoming sessions are approved by password only.
  static bool acceptShown(const QString& approveMode) { return approveMode != QLatin1String("password"); }
  // The name without surrounding blanks, else the peer id.
  static QString displayName(const Client& client);
  // The display name's first character in upper case, "?" for none.
  static QString initialOf(const QString& displayName);

  std::function<void()> onAccept;
  std::function<void()> onRefuse;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void arrange(bool oneRow);

  QPointer<AppContext> m_app;
  bool m_dark = false;
  bool m_oneRow = false;
  QWidget* m_initial = nullptr;
  QWidget* m_texts = nullptr;
  QWidget* m_buttons = nullptr;

  // The initial, the texts and the buttons on one line (wide cards) or the buttons below.
  bool isOneRow() const { return m_oneRow; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isOneRow(const BrisenCartaoPedido& self) { return self.isOneRow(); }
  };
};

#pragma once
// What a running provider login shows under its button: the core's state text and, once the
// provider's URL is known, the URL to finish the login by hand when the browser did not open.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The tip and a bordered box with the URL: one line cut with an ellipsis until pressed (which also
// runs the copy action), then the whole URL as selectable text. A new URL collapses it again.
class OidcAuthFallback : public QWidget {
  Q_OBJECT
public:
  OidcAuthFallback(QString tip, QString url, QString copyLabel, std::function<void()> onCopy, QWidget* parent = nullptr);

  const QString& url() const { return m_url; }
  // A new copy action for the same URL (another attempt); none takes the link's tooltip away.
  void setOnCopy(std::function<void()> onCopy);

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  bool isExpanded() const { return m_expanded; }
  QPushButton* link() const { return m_link; }

  void copyAndExpand();
  void refresh();

  QString m_url;
  QString m_copyLabel;
  std::function<void()> m_onCopy;
  bool m_expanded = false;
  QPushButton* m_link = nullptr;
  QLabel* m_full = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static bool isExpanded(const OidcAuthFallback& self) { return self.isExpanded(); }
    static QPushButton* link(const OidcAuthFallback& self) { return self.link(); }
  };
};

class OidcAuthStatus : public QWidget {
  Q_OBJECT
public:
  // Texts already translated; without a URL only the state text shows.
  OidcAuthStatus(const QString& stateText, const QString& tip, const QString& url, const QString& copyLabel,
                 std::function<void()> onCopy, QWidget* parent = nullptr);

  QString url() const;
  // Updates the view in place, so that the address box stays as the user left it.
  void update(const QString& stateText, std::function<void()> onCopy);

private:
  QLabel* stateLabel() const { return m_state; }

  QLabel* m_state = nullptr;
  OidcAuthFallback* m_fallback = nullptr;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QLabel* stateLabel(const OidcAuthStatus& self) { return self.stateLabel(); }
  };
};

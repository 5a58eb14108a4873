#pragma once
// The window's side of the window protocol: while it exists, a top-level window can be found by
// its class and title and asked to show itself, come to the front or take a block of data.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace os {

class WindowEndpoint : public QObject {
  Q_OBJECT
public:
  WindowEndpoint(QString className, QString title, QObject* parent = nullptr);
  ~WindowEndpoint() override;

  // Starts answering under the class and title; false when the socket cannot be made.
  bool listen();
  bool isListening() const;
  // A window that is renamed is found under its new title.
  void setTitle(const QString& title);

  const QString& className() const { return m_className; }
  const QString& title() const { return m_title; }
  QString endpoint() const;

signals:
  void showNormalRequested();
  void foregroundRequested();
  void copyDataReceived(const QByteArray& data);

private:
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);
  void close();

  QString m_className;
  QString m_title;
  std::unique_ptr<QLocalServer> m_server;
};

} // namespace os

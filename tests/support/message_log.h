#pragma once
// Every message logged while it lives, as "category: text". One at a time: Qt has one message handler
// per process, and messages may come from the core's threads.

#include <QMessageLogContext>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>

class MessageLog {
public:
  MessageLog() {
    QMutexLocker lock(&mutex());
    current() = this;
    m_previous = qInstallMessageHandler(&MessageLog::collect);
  }
  ~MessageLog() {
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&mutex());
    current() = nullptr;
  }
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&mutex());
    return m_lines;
  }
  // How many lines hold that text.
  int count(const QString& part) const {
    QMutexLocker lock(&mutex());
    int n = 0;
    for (const QString& line : m_lines) n += line.contains(part) ? 1 : 0;
    return n;
  }

private:
  static void collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    QMutexLocker lock(&mutex());
    if (MessageLog* log = current())
      log->m_lines << QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") + text;
  }
  static QMutex& mutex() {
    static QMutex m;
    return m;
  }
  static MessageLog*& current() {
    static MessageLog* log = nullptr;
    return log;
  }

  QStringList m_lines;
  QtMessageHandler m_previous = nullptr;
};

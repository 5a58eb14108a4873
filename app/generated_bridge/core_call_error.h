#pragma once
// The error of a failed core call: a code, a message and optional details. The codes
// "EXECUTE_SYNC" and "EXECUTE_SYNC_ABORT" come from the bridge itself; every other code comes from
// the core in an error reply.

#include <uiengine/value.h>

#include <QString>

#include <exception>
#include <string>

class CoreCallError : public std::exception {
public:
  CoreCallError(QString code, QString message, uiengine::Value details = {});

  const QString& code() const { return m_code; }
  const QString& message() const { return m_message; }
  // "CoreCallError(<code>, <message>, <details>)".
  QString toString() const;
  const char* what() const noexcept override { return m_what.c_str(); }

private:
  // Null when there are none.
  const uiengine::Value& details() const { return m_details; }

  QString m_code;
  QString m_message;
  uiengine::Value m_details;
  std::string m_what;

public:
  // What tests read beyond the class's interface.
  struct TestAccess {
    static const uiengine::Value& details(const CoreCallError& self) { return self.details(); }
  };
};

// The reason a failed call gives, for the user and the log: a CoreCallError's message (never its
// details, which may carry whatever the core put there), or any other error's own text.
QString callFailureReason(const std::exception& e);

/*
 * Builds the error's full text once, at construction, and picks the shorter reason shown to users.
 */
#include "generated_bridge/core_call_error.h"

// toString() reads the other three members, so m_what must stay declared after them.
CoreCallError::CoreCallError(QString code, QString message, uiengine::Value details)
    : m_code(std::move(code)), m_message(std::move(message)), m_details(std::move(details)),
      m_what(toString().toStdString()) {}

QString CoreCallError::toString() const {
  return QStringLiteral("CoreCallError(") + m_code + QStringLiteral(", ") + m_message + QStringLiteral(", ") +
         m_details.toString() + QLatin1Char(')');
}

QString callFailureReason(const std::exception& e) {
  if (const auto* refusal = dynamic_cast<const CoreCallError*>(&e)) return refusal->message();
  return QString::fromUtf8(e.what());
}

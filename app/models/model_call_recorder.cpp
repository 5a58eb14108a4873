/*
 * Logs calls as text, counts them by name and runs the behaviour set for a name.
 */
#include "models/model_call_recorder.h"

int ModelCallRecorder::count(const QString& call) const {
  int n = 0;
  // The added parenthesis keeps a name from matching a longer one: "add" does not count
  // "addAll(1)".
  for (const auto& c : m_calls)
    if (c == call || c.startsWith(call + u'(')) ++n;
  return n;
}

void ModelCallRecorder::record(const QString& call, const QStringList& args) {
  if (m_recording) m_calls << (args.isEmpty() ? call : QStringLiteral("%1(%2)").arg(call, args.join(QStringLiteral(", "))));
  auto it = behaviour.find(call);
  if (it != behaviour.end() && it->second) it->second();
}

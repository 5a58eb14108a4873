#include "os/process_identity.h"

#include <fstream>
#include <sstream>
#include <string>

namespace os {

std::optional<ProcessIdentity> IdentifyProcess(int64_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name is in parentheses and may hold anything: the fields start after the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  fields >> state;
  if (state.empty() || state == "Z" || state == "X" || state == "x") return std::nullopt;
  // After the state come fields 4 to 21; the start time is field 22.
  std::string skipped;
  for (int i = 4; i < 22; ++i) fields >> skipped;
  uint64_t startTime = 0;
  if (!(fields >> startTime)) return std::nullopt;
  return ProcessIdentity{pid, startTime};
}

bool IsProcessRunning(const ProcessIdentity& process) {
  const auto now = IdentifyProcess(process.pid);
  return now && *now == process;
}

} // namespace os

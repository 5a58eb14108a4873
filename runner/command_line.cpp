/*
 * Splits a command line into UTF-16 arguments and converts them one by one, so an argument that
 * fails to convert leaves an empty entry and the later ones keep their order.
 */
#include "runner/command_line.h"

#include "os/command_line.h"
#include "os/text_encoding.h"

std::vector<std::string> CommandLineToUtf8List(std::u16string_view commandLine) {
  const std::vector<std::u16string> args = os::SplitCommandLine(commandLine);
  std::vector<std::string> utf8;
  // Starting at 1 also gives an empty list when the split yields nothing.
  for (size_t i = 1; i < args.size(); ++i) utf8.push_back(WideToUtf8(args[i].c_str()));
  return utf8;
}

std::vector<std::string> CommandLineToUtf8List() { return CommandLineToUtf8List(os::GetProcessCommandLine()); }

std::string WideToUtf8(const char16_t* wide) {
  if (!wide) return {};
  return os::Utf16ToUtf8(std::u16string_view(wide)).value_or(std::string());
}

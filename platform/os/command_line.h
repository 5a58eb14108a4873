#pragma once
// The process command line as one UTF-16 text, built and split by the Windows shell's rules, so
// that quoting behaves the same here as on the program's home platform.

#include <string>
#include <string_view>
#include <vector>

namespace os {

// Splits a command line into arguments. The first argument (the program) has its own rule: a
// leading quote runs to the next quote, otherwise it runs to the first blank or control character;
// backslashes mean nothing there. The others: blanks and tabs separate; 2n backslashes before a
// quote give n backslashes and the quote opens or closes quoting; 2n+1 give n and a literal quote;
// inside quotes a doubled quote gives one literal quote and ends quoting; other backslashes stay.
// An empty command line gives this program's own path.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// Joins arguments into a command line that SplitCommandLine turns back into the same list.
// The first is quoted whole when it is empty or has a blank (it cannot carry a quote).
std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments);

// What follows the program name and the blanks after it (what a GUI entry gets as its raw line).
std::u16string_view SkipProgramName(std::u16string_view commandLine);

// This process's command line, built from the arguments it was started with.
std::u16string GetProcessCommandLine();

// The raw argument bytes this process was started with, program included.
std::vector<std::string> ReadProcessArguments();

// The absolute path of this program's executable, and its folder.
std::string ProgramPath();
std::string ProgramFolder();

} // namespace os

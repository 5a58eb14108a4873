/*
 * Converts between a list of arguments and a single command line, and reads this process's
 * arguments and executable path from /proc. Splitting and skipping both use readProgramName, so
 * they agree on where the program name ends. GetProcessCommandLine runs the chain the other way:
 * raw bytes, then UTF-16, then the joined line.
 */
#include "os/command_line.h"

#include "os/text_encoding.h"

#include <climits>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace os {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Reads the first argument and returns where the next one may start.
size_t readProgramName(std::u16string_view line, std::u16string& out) {
  size_t i = 0;
  if (!line.empty() && line[0] == u'"') {
    for (i = 1; i < line.size() && line[i] != u'"'; ++i) out.push_back(line[i]);
    if (i < line.size()) ++i; // the closing quote
    return i;
  }
  // Any character up to the space ends the name, tabs and line breaks included. A quote further in
  // is kept as plain text.
  for (; i < line.size() && line[i] > u' '; ++i) out.push_back(line[i]);
  if (i < line.size()) ++i; // the character that ended it
  return i;
}

} // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  if (line.empty()) return {BytesToUtf16(ProgramPath())};

  std::vector<std::u16string> args(1);
  size_t i = readProgramName(line, args[0]);

  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) break;

    std::u16string arg;
    bool quoted = false;
    while (i < line.size()) {
      const char16_t c = line[i];
      if (!quoted && isBlank(c)) break;
      if (c == u'\\') {
        // The whole run is counted first because its meaning depends on what follows. Three
        // backslashes and a quote give one backslash and a literal quote; before any other
        // character all three stay.
        size_t count = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++count;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          arg.append(count / 2, u'\\');
          if (count % 2 == 1) {
            arg.push_back(u'"');
            ++i;
          }
          // An even count leaves the quote to the next round, where it opens or closes.
        } else {
          arg.append(count, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        // For "a""b c" the doubled quote adds one quote and ends quoting, so the blank after b
        // separates: the arguments are a"b and c.
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg.push_back(u'"');
          quoted = false;
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
        continue;
      }
      arg.push_back(c);
      ++i;
    }
    // Pushed even when empty, so a bare "" yields an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string line;
  for (size_t n = 0; n < arguments.size(); ++n) {
    const std::u16string& arg = arguments[n];
    if (n > 0) line.push_back(u' ');
    if (n == 0) {
      const bool quote = arg.empty() || arg.find_first_of(u" \t") != std::u16string::npos;
      if (quote) line.push_back(u'"');
      line += arg;
      if (quote) line.push_back(u'"');
      continue;
    }
    if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
      line += arg;
      continue;
    }
    line.push_back(u'"');
    // Backslashes are held back until the next character shows whether they need doubling. One
    // backslash before a quote is written as three, then the quote; before a letter it stays one.
    size_t backslashes = 0;
    for (char16_t c : arg) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      if (c == u'"') {
        line.append(backslashes * 2 + 1, u'\\');
      } else {
        line.append(backslashes, u'\\');
      }
      backslashes = 0;
      line.push_back(c);
    }
    // Backslashes before the closing quote are doubled so that it stays a closing quote.
    line.append(backslashes * 2, u'\\');
    line.push_back(u'"');
  }
  return line;
}

// The result is a view into the caller's text, so that text must outlive it.
std::u16string_view SkipProgramName(std::u16string_view line) {
  std::u16string ignored;
  size_t i = readProgramName(line, ignored);
  while (i < line.size() && isBlank(line[i])) ++i;
  return line.substr(i);
}

std::vector<std::string> ReadProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // Each argument ends with a NUL, so two NULs in a row give an empty argument, which is kept.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::u16string GetProcessCommandLine() {
  std::vector<std::u16string> args;
  for (const auto& bytes : ReadProcessArguments()) args.push_back(BytesToUtf16(bytes));
  return BuildCommandLine(args);
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink cuts a long path without an error and adds no terminator, so a full buffer counts as
  // failure and gives an empty path.
  if (n <= 0 || size_t(n) >= sizeof buffer) return {};
  return std::string(buffer, size_t(n));
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A program directly under the root gives "/" instead of an empty text: "/app" gives "/",
  // "/opt/x/app" gives "/opt/x".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace os

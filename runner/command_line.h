#pragma once
// The program's arguments as UTF-8 texts, taken from the process command line.

#include <array>
#include <string>
#include <string_view>
#include <vector>

// An argument equal to one of these always starts a new instance.
inline constexpr std::array<std::string_view, 2> NewInstanceArguments{"--install", "--cm"};

// Splits the command line by the shell's rules and converts every argument but the program path
// to UTF-8, in order; an argument that cannot be converted becomes an empty text.
std::vector<std::string> CommandLineToUtf8List(std::u16string_view commandLine);
// The same for this process's own command line.
std::vector<std::string> CommandLineToUtf8List();

// UTF-16 to UTF-8, refusing invalid UTF-16: a null text or a lone surrogate gives an empty text.
std::string WideToUtf8(const char16_t* wide);

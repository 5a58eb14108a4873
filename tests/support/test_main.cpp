// The one main of every suite executable: `<suite> <test> [Qt Test arguments]` runs one test class, with
// the application object its source asked for, as Qt Test's own main would.
//
// The code under test reads the process's command line as the program's (the stand-in core hands
// /proc/self/cmdline to the runner), so the test's name must not stay on it: the suite starts itself
// again without it, the chosen test in the environment.

#include "test_main.h"

#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace brisen::test {

// Written by CMake for each suite: pairs of a CTest name and the base name of the source that registers
// its class, ending with a null.
extern const char* const suiteTests[];

namespace {

std::vector<TestClass>& registry() {
  static std::vector<TestClass> classes;
  return classes;
}

std::string keyOf(const char* file) {
  std::string name = file;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
    name.erase(0, slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string::npos)
    name.erase(dot);
  return name;
}

// A CTest name names the source of its class; a source's base name is accepted as well.
const TestClass* find(const std::string& name) {
  std::string key = name;
  for (const char* const* entry = suiteTests; *entry; entry += 2) {
    if (name == entry[0]) {
      key = entry[1];
      break;
    }
  }
  const TestClass* found = nullptr;
  for (const TestClass& test : registry()) {
    if (keyOf(test.file) != key)
      continue;
    if (found) {
      std::fprintf(stderr, "two test classes come from sources named %s: %s and %s\n", key.c_str(), found->file,
                   test.file);
      return nullptr;
    }
    found = &test;
  }
  return found;
}

int listTests(const char* program) {
  std::fprintf(stderr, "usage: %s <test> [Qt Test arguments]\ntests:\n", program);
  std::vector<std::string> listed;
  for (const char* const* entry = suiteTests; *entry; entry += 2) {
    std::fprintf(stderr, "  %s\n", entry[0]);
    listed.push_back(entry[1]);
  }
  // Classes the build registered under no CTest name (a source added without brisen_add_test).
  for (const TestClass& test : registry()) {
    const std::string key = keyOf(test.file);
    if (std::find(listed.begin(), listed.end(), key) == listed.end())
      std::fprintf(stderr, "  %s\n", key.c_str());
  }
  return 1;
}

// Runs the test class with the application object its source asked for, as Qt Test's own main does.
int runTest(const TestClass& test, int& argc, char* argv[]) {
  test.initMain();
  std::unique_ptr<QCoreApplication> app;
  if (test.application == Application::Widgets) {
    app = std::make_unique<QApplication>(argc, argv);
#ifdef QT_KEYPAD_NAVIGATION
    QApplication::setNavigationMode(Qt::NavigationModeNone);
#endif
  } else if (test.application == Application::Core) {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  if (app)
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  const std::unique_ptr<QObject> object = test.make();
  QTest::setMainSourcePath(test.file);
  return QTest::qExec(object.get(), argc, argv);
}

} // namespace

Registration::Registration(const TestClass& test) {
  registry().push_back(test);
}

} // namespace brisen::test

int main(int argc, char* argv[]) {
  using namespace brisen::test;
  constexpr const char* kChosen = "BRISEN_SUITE_TEST";
  if (const char* chosen = std::getenv(kChosen)) {
    const std::string name = chosen;
    unsetenv(kChosen); // not for the programs the test starts
    const TestClass* test = find(name);
    if (!test) {
      std::fprintf(stderr, "no test named %s here\n", name.c_str());
      return listTests(argv[0]);
    }
    return runTest(*test, argc, argv);
  }

  if (argc < 2)
    return listTests(argv[0]);
  if (!find(argv[1])) {
    std::fprintf(stderr, "no test named %s here\n", argv[1]);
    return listTests(argv[0]);
  }
  setenv(kChosen, argv[1], 1);
  std::vector<char*> args(argv, argv + argc);
  args.erase(args.begin() + 1);
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());
  std::perror("starting the test");
  return 1;
}

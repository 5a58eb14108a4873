#pragma once
// A test source's main for a suite executable: the class registers under its source's base name and the
// suite's one main (test_main.cpp) runs the class the command line names, in a process of its own.

#include <QObject>
#include <QTest>

#include <memory>

namespace brisen::test {

// The application object a test runs in, as QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN make it.
enum class Application { Widgets, Core, None };

struct TestClass {
  const char* file; // the registering source's __FILE__: its base name is the class's key
  Application application;
  void (*initMain)();
  std::unique_ptr<QObject> (*make)();
};

struct Registration {
  explicit Registration(const TestClass& test);
};

template <typename T>
std::unique_ptr<QObject> makeTestObject() {
  return std::make_unique<T>();
}

} // namespace brisen::test

#define BRISEN_TEST_REGISTER(TestObject, application)                                                \
  namespace {                                                                                        \
  const ::brisen::test::Registration brisenTestRegistration##TestObject{                             \
      {__FILE__, application, &QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>,     \
       &::brisen::test::makeTestObject<TestObject>}};                                               \
  }

// QTEST_MAIN: a QApplication.
#define BRISEN_TEST_MAIN(TestObject) BRISEN_TEST_REGISTER(TestObject, ::brisen::test::Application::Widgets)
// QTEST_GUILESS_MAIN: a QCoreApplication.
#define BRISEN_TEST_GUILESS_MAIN(TestObject) BRISEN_TEST_REGISTER(TestObject, ::brisen::test::Application::Core)
// QTEST_APPLESS_MAIN: no application object.
#define BRISEN_TEST_APPLESS_MAIN(TestObject) BRISEN_TEST_REGISTER(TestObject, ::brisen::test::Application::None)

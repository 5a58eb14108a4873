// The program's start-up, driven as a process: what it loads, what it prints and returns, which
// window it opens with which arguments, and how a second start meets a running main window.

#include "program_folder.h"
#include "test_main.h"

#include <QLibrary>
#include <QSignalSpy>
#include <QTest>

#include <map>

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Starts the program as a child process and judges it by its exit code, its output, the log of
// calls into the core and the report the app writes. TestCore chooses the core library placed in
// the program's folder, and a JSON script tells the scripted one what to answer. Most tests go
// through runToStart(), which writes the script, runs the program and picks the "start" line from
// the report. A tag names the files of one run, so the test with two running programs can keep
// both in one sandbox.
Q_DECLARE_METATYPE(TestCore)

namespace {

// Each item must be a string: get<std::string>() throws on anything else.
QStringList textsOf(const OrderedJson& array) {
  QStringList texts;
  for (const auto& item : array) texts << QString::fromStdString(item.get<std::string>());
  return texts;
}

// Returns a copy of the first line with this event, so later lines of the same kind are not seen.
// A line without an event field counts as having an empty one.
std::optional<OrderedJson> lineOf(const std::vector<OrderedJson>& report, const char* event) {
  for (const auto& line : report)
    if (line.value("event", "") == event) return line;
  return std::nullopt;
}

// One line of JSON per entry, for the message of a failed check.
QByteArray dumpReport(const std::vector<OrderedJson>& report) {
  QByteArray text;
  for (const auto& line : report) text += QByteArray::fromStdString(line.dump()) + '\n';
  return text;
}

} // namespace

// Program folders and the config folder last for the whole run, while each test makes its own
// RunSandbox for scripts, logs and reports.
class TestStartup : public QObject {
  Q_OBJECT

  std::map<TestCore, std::unique_ptr<ProgramCopy>> m_folders;
  // A member, because the environment variable set in initTestCase() points to it until the last
  // test is done.
  QTemporaryDir m_config;

  // Lays out each kind of folder once, on first use, and shares it between tests, so no test may
  // change its contents. The reference stays valid as the map grows, since each copy is held
  // through a pointer.
  const ProgramCopy& folder(TestCore core) {
    auto& slot = m_folders[core];
    // operator[] has just put in a null pointer if this core was not asked for before.
    if (!slot) slot = std::make_unique<ProgramCopy>(core);
    return *slot;
  }

  // Runs with the scripted core and returns the app's start line (none when no window opened).
  std::optional<OrderedJson> runToStart(const RunSandbox& sandbox, const QString& tag, TestCore core, const Json& script,
                                        const QStringList& args, const QStringList& extraEnv = {}, RunResult* out = nullptr) {
    // The script has to be there before the program starts, because the core answers from it.
    sandbox.writeCoreScript(tag, script);
    QProcessEnvironment env = sandbox.environment(tag);
    // Split at the first equals sign only, so a value may contain others.
    for (const QString& entry : extraEnv) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    const RunResult result = runProgram(folder(core).program(), args, env);
    // Filled even when no start line is found, as the callers print its error text in that case.
    if (out) *out = result;
    return lineOf(sandbox.appReport(tag), "start");
  }

private slots:
  void initTestCase() {
    // The stand-in core keeps its stores in the config folder and takes its build settings from
    // BRISENDESK_BUILD_CONFIG: keep the user's out of both.
    qputenv("BRISENDESK_CONFIG_DIR", QFile::encodeName(m_config.path()));
    // Child processes take their environment from this one, so removing the variable here covers
    // each run that does not set it again.
    qunsetenv("BRISENDESK_BUILD_CONFIG");
    // Laying the folders out up front reports a broken setup once and not in every test. The Real
    // core is missing from the list; the tests that use it check its folder themselves.
    for (TestCore core : {TestCore::None, TestCore::Full, TestCore::RequiredOnly, TestCore::NoMainArgs, TestCore::NoFree})
      QVERIFY2(folder(core).isValid(), "cannot lay out a program folder");
  }

  void endsBeforeAnyWindow_data() {
    QTest::addColumn<TestCore>("core");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("stdOut");
    QTest::addColumn<QStringList>("coreCalls");
    // A null answer means the core has done the work itself, so the program ends with 0. The log
    // holds main_args alone: there is no list to give back.
    QTest::newRow("core answers null: done, nothing freed") << TestCore::Full << QByteArray(R"({"answer": null})") << 0
                                                           << QByteArray() << QStringList{"main_args"};
    QTest::newRow("no core library") << TestCore::None << QByteArray("{}") << 1
                                     << QByteArray("Failed to load libtavrisol.so.\n") << QStringList{};
    // The library loads but the function is not in it, so the log stays empty. The output is
    // compared byte for byte, including the name as printed.
    QTest::newRow("no tavrisol_core_main_args") << TestCore::NoMainArgs << QByteArray("{}") << 1
                                                << QByteArray("Failed to get tavrisol_core_main.\n") << QStringList{};
    // The log is empty although main_args exists: both functions are looked up before the first
    // call, so no list is taken that could not be freed.
    QTest::newRow("no free_c_args") << TestCore::NoFree << QByteArray("{}") << 1
                                    << QByteArray("Failed to get free_c_args.\n") << QStringList{};
  }
  void endsBeforeAnyWindow() {
    QFETCH(TestCore, core);
    QFETCH(QByteArray, script);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, stdOut);
    QFETCH(QStringList, coreCalls);
    RunSandbox sandbox;
    RunResult result;
    // None of these needs a display: a platform that does not exist would abort a GUI application.
    const auto start = runToStart(sandbox, "run", core, Json::parse(script.toStdString()), {"--connect", "1"},
                                  {"QT_QPA_PLATFORM=no-display"}, &result);
    QVERIFY2(!result.crashed, result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, stdOut);
    // A start line would mean that a window was opened after all.
    QVERIFY(!start);
    // Compares the order of the calls as well as their presence.
    QCOMPARE(sandbox.coreLog("run"), coreCalls);
  }

  void windowThatCannotBeMadeEndsWith1() {
    const ProgramCopy noApp(TestCore::Full, false);
    QVERIFY(noApp.isValid());
    RunSandbox sandbox;
    // An empty script makes the core answer with an empty list, so the start gets past the core
    // and the exit code 1 comes from the window.
    sandbox.writeCoreScript("run", Json::object());
    const RunResult result = runProgram(noApp.program(), {}, sandbox.environment("run"));
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
  }

  void startsTheAppWithItsArguments_data() {
    QTest::addColumn<TestCore>("core");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("appArgs");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("taskbar");
    QTest::addColumn<QStringList>("coreCalls");
    // The number after free_c_args is the length of the list given back, so this list fits only
    // rows where the core answers with one argument.
    const QStringList allCalls{"main_args", "free_c_args 1", "is_disable_installation", "get_app_name"};
    // The user's arguments come first and the core's are appended. The trailing blanks of "a b  "
    // must reach the app untouched.
    QTest::newRow("command line, then the core's arguments; blanks kept")
        << TestCore::Full << QByteArray(R"({"answer": ["--from-core"]})") << QStringList{"a b  ", "x"}
        << QStringList{"a b  ", "x", "--from-core"} << "Brisen Viri" << true << allCalls;
    // An empty list, unlike null, lets the start go on and still has to be freed, with a count of
    // 0.
    QTest::newRow("empty list from the core")
        << TestCore::Full << QByteArray(R"({"answer": []})") << QStringList{} << QStringList{} << "Brisen Viri" << true
        << QStringList{"main_args", "free_c_args 0", "is_disable_installation", "get_app_name"};
    // This core lacks the two optional functions, so neither appears in the log. The title falls
    // back to Tavrisol, and --install stays because nothing forbids it.
    QTest::newRow("optional exports missing: default name, installation allowed")
        << TestCore::RequiredOnly << QByteArray(R"({"answer": []})") << QStringList{"--install"} << QStringList{"--install"}
        << "Tavrisol - Install" << true << QStringList{"main_args", "free_c_args 0"};
    // Both exact --install arguments are dropped and --installx stays. The last --install in the
    // result is the core's, added after the filtering.
    QTest::newRow("installation disabled: only exact --install goes, the core's stay")
        << TestCore::Full << QByteArray(R"({"answer": ["--install"], "disable_installation": 1})")
        << QStringList{"--install", "x", "--installx", "--install"} << QStringList{"x", "--installx", "--install"}
        << "Brisen Viri" << true << allCalls;
    // The filter runs before the window is chosen, so the title is the plain one.
    QTest::newRow("installation disabled: --install no longer opens the install window")
        << TestCore::Full << QByteArray(R"({"answer": [], "disable_installation": 1})") << QStringList{"--install"}
        << QStringList{} << "Brisen Viri" << true
        << QStringList{"main_args", "free_c_args 0", "is_disable_installation", "get_app_name"};
    QTest::newRow("install window") << TestCore::Full << QByteArray("{}") << QStringList{"--install"}
                                    << QStringList{"--install"} << "Brisen Viri - Install" << true
                                    << QStringList{"main_args", "free_c_args 0", "is_disable_installation", "get_app_name"};
    // The choice of window looks only at how the argument begins, while the filter above wants the
    // exact word.
    QTest::newRow("install window by prefix") << TestCore::Full << QByteArray("{}") << QStringList{"--installx"}
                                              << QStringList{"--installx"} << "Brisen Viri - Install" << true
                                              << QStringList{"main_args", "free_c_args 0", "is_disable_installation", "get_app_name"};
    QTest::newRow("connection manager: not on the taskbar")
        << TestCore::Full << QByteArray("{}") << QStringList{"--cm"} << QStringList{"--cm"}
        << "Brisen Viri - Connection Manager" << false
        << QStringList{"main_args", "free_c_args 0", "is_disable_installation", "get_app_name"};
    QTest::newRow("connection manager by prefix")
        << TestCore::Full << QByteArray("{}") << QStringList{"--cmx", "y"} << QStringList{"--cmx", "y"}
        << "Brisen Viri - Connection Manager" << false
        << QStringList{"main_args", "free_c_args 0", "is_disable_installation", "get_app_name"};
    // The app receives --cm, but the window was chosen from the command line alone, so the title
    // stays plain and the window keeps its taskbar entry.
    QTest::newRow("the core's arguments never choose the window")
        << TestCore::Full << QByteArray(R"({"answer": ["--cm"]})") << QStringList{} << QStringList{"--cm"} << "Brisen Viri"
        << true << allCalls;
  }
  void startsTheAppWithItsArguments() {
    QFETCH(TestCore, core);
    QFETCH(QByteArray, script);
    QFETCH(QStringList, args);
    QFETCH(QStringList, appArgs);
    QFETCH(QString, title);
    QFETCH(bool, taskbar);
    QFETCH(QStringList, coreCalls);
    RunSandbox sandbox;
    RunResult result;
    const auto start = runToStart(sandbox, "run", core, Json::parse(script.toStdString()), args, {}, &result);
    // Without a start line the program's error output says why.
    QVERIFY2(start, result.err.constData());
    QCOMPARE(textsOf((*start)["args"]), appArgs);
    QCOMPARE(QString::fromStdString((*start)["title"]), title);
    QCOMPARE((*start)["taskbar"].get<bool>(), taskbar);
    QCOMPARE((*start)["visible"].get<bool>(), false); // created hidden: the app shows it
    // The log shows the list freed before the optional questions are asked, so the arguments must
    // have been copied by then.
    QCOMPARE(sandbox.coreLog("run"), coreCalls);
    // The app closed its window: the loop ends and the process with 0.
    QVERIFY(!result.crashed);
    QCOMPARE(result.exitCode, 0);
  }

  void appNameFromTheCore_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("title");
    // Only this exact name is replaced. The longer one two rows down must come through as it is.
    QTest::newRow("BrisenDesk is shown as Brisen Viri") << QByteArray(R"({"app_name": "BrisenDesk"})") << "Brisen Viri";
    QTest::newRow("another name as it is") << QByteArray(R"({"app_name": "Other"})") << "Other";
    QTest::newRow("a longer name is not renamed") << QByteArray(R"({"app_name": "BrisenDeskX"})") << "BrisenDeskX";
    // The core names Other here as well, but a nonzero result makes the program disregard it.
    QTest::newRow("nonzero result keeps the default") << QByteArray(R"({"app_name": "Other", "app_name_result": 1})")
                                                       << "Tavrisol";
    // All 512 characters are filled and no terminator follows, so the reader has to stop at the
    // size of the buffer; the title is exactly 512 letters.
    QTest::newRow("a full buffer without its end") << QByteArray(R"({"app_name_fill": 512})") << QString(512, 'A');
  }
  void appNameFromTheCore() {
    QFETCH(QByteArray, script);
    QFETCH(QString, title);
    RunSandbox sandbox;
    RunResult result;
    const auto start = runToStart(sandbox, "run", TestCore::Full, Json::parse(script.toStdString()), {}, {}, &result);
    QVERIFY2(start, result.err.constData());
    QCOMPARE(QString::fromStdString((*start)["title"]), title);
  }

  // The byte 255 can never occur in UTF-8. The shell receives the program path as $0 and replaces
  // itself with it, passing the three arguments on.
  void argumentThatIsNotUtf8BecomesEmpty() {
    RunSandbox sandbox;
    sandbox.writeCoreScript("run", Json::object());
    // Only a shell can hand over a byte that is not UTF-8.
    const RunResult result = runProgram("/bin/sh", {"-c", R"sh(exec "$0" ok "$(printf '\377')" "grüße")sh", folder(TestCore::Full).program()},
                                        sandbox.environment("run"));
    const auto start = lineOf(sandbox.appReport("run"), "start");
    QVERIFY2(start, result.err.constData());
    // The bad argument keeps its place as an empty string, so the ones after it do not move up.
    QCOMPARE(textsOf((*start)["args"]), (QStringList{"ok", "", "grüße"}));
  }

  void opensInsideTheWorkArea() {
    // The offscreen screen is 800 x 800: 10 pixels in, 800 x 600 cut to end at its right edge.
    RunSandbox sandbox;
    RunResult result;
    const auto start = runToStart(sandbox, "run", TestCore::Full, Json::object(), {}, {}, &result);
    QVERIFY2(start, result.err.constData());
    // 10 + 790 reaches the edge at 800, while 10 + 600 is well inside, so only the width is cut.
    QCOMPARE(QString::fromStdString((*start)["geometry"].dump()), QStringLiteral("[10,10,790,600]"));
  }

  void setForegroundWindowVariable_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("removed");
    // The app reports null because the variable is gone from its environment by the time it looks.
    QTest::newRow("1 is taken and removed") << "1" << true;
    QTest::newRow("anything else stays") << "yes" << false;
  }
  void setForegroundWindowVariable() {
    QFETCH(QString, value);
    QFETCH(bool, removed);
    RunSandbox sandbox;
    RunResult result;
    // The entry becomes name and value at the equals sign in runToStart().
    const auto start = runToStart(sandbox, "run", TestCore::Full, Json::object(), {}, {"SET_FOREGROUND_WINDOW=" + value}, &result);
    QVERIFY2(start, result.err.constData());
    if (removed) QVERIFY((*start)["set_foreground_window"].is_null());
    else QCOMPARE(QString::fromStdString((*start)["set_foreground_window"]), value);
  }

  // The stand-in core that ships with the program, with its build settings file.
  void realCore_data() {
    QTest::addColumn<QByteArray>("settings"); // empty: no file
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("appArgs");
    QTest::addColumn<QString>("title");
    // Without settings the core adds no arguments, and the title is the default name.
    QTest::newRow("a normal start adds nothing") << QByteArray() << QStringList{"--connect", "1"}
                                                 << QStringList{"--connect", "1"} << "Brisen Viri";
    // The settings both rename the program and forbid installation, so --install is dropped and no
    // install window opens.
    QTest::newRow("name and installation from the settings")
        << QByteArray(R"({"app-name": "Other", "disable-installation": true})") << QStringList{"--install", "x"}
        << QStringList{"x"} << "Other";
    // The setting may be text as well as a boolean, and "Y" counts as true.
    QTest::newRow("installation disabled spelled Y") << QByteArray(R"({"disable-installation": "Y"})")
                                                     << QStringList{"--install"} << QStringList{} << "Brisen Viri";
    // An unreadable file must not stop the start. Installation stays allowed, so --install reaches
    // the app and opens its window.
    QTest::newRow("a file that is not JSON: defaults") << QByteArray("{not json") << QStringList{"--install"}
                                                       << QStringList{"--install"} << "Brisen Viri - Install";
    // Each wrong value falls back on its own: a number is no name, and "maybe" is no yes.
    QTest::newRow("values of the wrong kind: defaults")
        << QByteArray(R"({"app-name": 5, "disable-installation": "maybe"})") << QStringList{"--install"}
        << QStringList{"--install"} << "Brisen Viri - Install";
  }
  void realCore() {
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, args);
    QFETCH(QStringList, appArgs);
    QFETCH(QString, title);
    // This core takes no script, so the test runs the program directly and not through
    // runToStart().
    const ProgramCopy& program = folder(TestCore::Real);
    QVERIFY(program.isValid());
    RunSandbox sandbox;
    QProcessEnvironment env = sandbox.environment("run");
    // The call is given env to point the program at the settings, so it has to come before the
    // run.
    if (!settings.isEmpty()) QVERIFY(sandbox.addBuildConfig(env, settings));
    const RunResult result = runProgram(program.program(), args, env);
    const auto start = lineOf(sandbox.appReport("run"), "start");
    QVERIFY2(start, result.err.constData());
    QCOMPARE(textsOf((*start)["args"]), appArgs);
    QCOMPARE(QString::fromStdString((*start)["title"]), title);
    QCOMPARE(result.exitCode, 0);
  }

  void realCoreAnswersVersionItself_data() {
    QTest::addColumn<QByteArray>("settings"); // empty: no build settings file
    QTest::addColumn<QByteArray>("printed");
    // The version is followed by a single line end and nothing else, as the whole output is
    // compared.
    QTest::newRow("an ordinary build") << QByteArray() << QByteArray("1.0.0\n");
    QTest::newRow("the build settings name it") << QByteArray(R"({"version": "2.3.4"})") << QByteArray("2.3.4\n");
  }
  void realCoreAnswersVersionItself() {
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, printed);
    const ProgramCopy& program = folder(TestCore::Real);
    QVERIFY(program.isValid());
    RunSandbox sandbox;
    QProcessEnvironment env = sandbox.environment("run");
    if (!settings.isEmpty()) QVERIFY(sandbox.addBuildConfig(env, settings));
    const RunResult result = runProgram(program.program(), {"--version"}, env);
    QVERIFY(!result.crashed);
    // Answering the version is a complete run, so the code is 0 and, as checked below, no window
    // opens.
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, printed);
    QVERIFY(!lineOf(sandbox.appReport("run"), "start"));
  }

  void realCoreFreesOnlyItsOwnLists() {
    // Loads the library into the test itself, from the folder named by BRISEN_BIN_DIR, so that its
    // functions can be called with arguments the program would never pass.
    QLibrary core(qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so");
    QVERIFY2(core.load(), qPrintable(core.errorString()));
    // resolve() returns an untyped function pointer, so these casts must match the exported
    // signatures exactly; the compiler cannot check them.
    const auto mainArgs = reinterpret_cast<char** (*)(int*)>(core.resolve("tavrisol_core_main_args"));
    const auto freeArgs = reinterpret_cast<void (*)(char**, int)>(core.resolve("free_c_args"));
    const auto appName = reinterpret_cast<int (*)(wchar_t*, int)>(core.resolve("get_tavrisol_app_name"));
    QVERIFY(mainArgs && freeArgs && appName);
    // Starts at -1 so that the 0 expected below must have been written by the core.
    int count = -1;
    char** list = mainArgs(&count);
    QVERIFY(list); // an empty list is still a list
    QCOMPARE(count, 0);
    freeArgs(list, count);
    freeArgs(list, count); // given back twice: ignored, not freed twice
    // This array lives on the stack, and releasing it as heap memory would corrupt the process.
    // The core has to recognise that it never handed it out.
    char* foreign[] = {nullptr};
    freeArgs(foreign, 0);
    // With nowhere to write the count there is no usable answer, so the core returns null.
    QVERIFY(!mainArgs(nullptr));
    // Room for 4 characters, while the name has 10 and needs one more for its end.
    wchar_t small[4] = {};
    QVERIFY(appName(small, 4) != 0); // "BrisenDesk" does not fit
    QVERIFY(appName(nullptr, 512) != 0);
    wchar_t buffer[512] = {};
    QCOMPARE(appName(buffer, 512), 0);
    // The core gives its plain name. The one shown in window titles is put in its place by the
    // program.
    QCOMPARE(QString::fromWCharArray(buffer), QStringLiteral("BrisenDesk"));
  }

  void secondStartMeetsTheRunningWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("disableInstallation");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("runningSees"); // "shown", "deep_link" or "" (nothing)
    QTest::addColumn<QString>("newTitle"); // the second start's own window, if it opens one
    // Exit code 1 marks a start that left the work to the running window, and 0 one that opened
    // and closed a window of its own.
    QTest::newRow("no arguments: the running window comes to the front") << QStringList{} << 0 << 1 << "shown" << "";
    QTest::newRow("a link is handed over") << QStringList{"tavrisol://connect/123"} << 0 << 1 << "deep_link" << "";
    // The trailing blank of "a b " has to survive the way to the other process.
    QTest::newRow("arguments with blanks are handed over whole") << QStringList{"--connect", "a b "} << 0 << 1 << "deep_link" << "";
    QTest::newRow("--cm first: a new connection manager") << QStringList{"--cm"} << 0 << 0 << ""
                                                            << "Brisen Viri - Connection Manager";
    // An exact --cm in any of these places forces a new instance, but the kind of window depends
    // on the first argument, here x, so it is a main window.
    QTest::newRow("--cm later: a second main window") << QStringList{"x", "--cm"} << 0 << 0 << "" << "Brisen Viri";
    // By itself this argument would open a connection manager by its prefix, yet forcing a new
    // instance takes the exact word, so it is handed over.
    QTest::newRow("--cmx does not force a new instance") << QStringList{"--cmx"} << 0 << 1 << "deep_link" << "";
    QTest::newRow("--install: a new install window") << QStringList{"--install"} << 0 << 0 << "" << "Brisen Viri - Install";
    // The filter drops --install before the running window is looked for. No argument is left, so
    // this ends like the first row.
    QTest::newRow("--install with installation disabled no longer forces one")
        << QStringList{"--install"} << 1 << 1 << "shown" << "";
  }
  void secondStartMeetsTheRunningWindow() {
    QFETCH(QStringList, args);
    QFETCH(int, disableInstallation);
    QFETCH(int, exitCode);
    QFETCH(QString, runningSees);
    QFETCH(QString, newTitle);
    RunSandbox sandbox;
    sandbox.writeCoreScript("first", Json::object());
    auto first = startProgram(folder(TestCore::Full).program(), {}, sandbox.environment("first", "stay-minimized"));
    // The first window must be up before the second start, which would otherwise find nothing to
    // meet.
    QTRY_VERIFY_WITH_TIMEOUT(lineOf(sandbox.appReport("first"), "ready"), 30000);
    // The report so far is the baseline; any line beyond it was caused by the second start.
    const size_t before = sandbox.appReport("first").size();

    RunResult second;
    // Handing over needs no display of its own.
    const QStringList secondEnv = exitCode == 1 ? QStringList{"QT_QPA_PLATFORM=no-display"} : QStringList{};
    // An initialiser list makes the script here. Exit code and error output come back in second,
    // since no start line is expected when the arguments are handed over.
    const auto secondStart =
        runToStart(sandbox, "second", TestCore::Full, {{"disable_installation", disableInstallation}}, args, secondEnv, &second);
    QVERIFY2(!second.crashed, second.err.constData());
    QCOMPARE(second.exitCode, exitCode);
    QCOMPARE(secondStart.has_value(), !newTitle.isEmpty());
    // Where a window of its own is expected, the title shows which kind it is.
    if (secondStart) QCOMPARE(QString::fromStdString((*secondStart)["title"]), newTitle);

    if (runningSees == "deep_link") {
      // The message crosses between two processes and may be reported only after the second one
      // has ended, hence the wait.
      QTRY_VERIFY_WITH_TIMEOUT(lineOf(sandbox.appReport("first"), "deep_link"), 10000);
      const auto link = *lineOf(sandbox.appReport("first"), "deep_link");
      QCOMPARE(QString::fromStdString(link["method"]), QStringLiteral("handover"));
      // The running app gets the whole argument list in its order, not just the link.
      QCOMPARE(textsOf(link["args"]), args);
    } else if (runningSees == "shown") {
      QTRY_VERIFY_WITH_TIMEOUT(sandbox.appReport("first").size() > before, 10000);
      // Taken once, so that the line checked and the report printed on failure belong together.
      const auto report = sandbox.appReport("first");
      const auto& last = report.back();
      // The last line is the one to look at: earlier state lines may still describe the minimized
      // window.
      QVERIFY2(last.value("event", "") == "state", dumpReport(report).constData());
      QCOMPARE(last["visible"].get<bool>(), true);
      QCOMPARE(last["minimized"].get<bool>(), false);
    } else {
      QTest::qWait(200); // the second start went its own way: the running window hears nothing
      // Any new line would mean that the second start had disturbed the first.
      QCOMPARE(sandbox.appReport("first").size(), before);
    }
    // Meeting a second start must not end the first.
    QCOMPARE(first->state(), QProcess::Running);
    first->kill();
    // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
    // still runs.
    first->waitForFinished();
  }
};

BRISEN_TEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"

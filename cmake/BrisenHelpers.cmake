# brisen_add_test(<name> SOURCES <files...> [LIBS <libs...>] [ENV <VAR=value...>] [TIMEOUT <s>] [COST <n>])
# One Qt Test executable, registered as one CTest test, run headless. COST (seconds, rough) lets
# CTest start the long tests first so a parallel run ends sooner.
function(brisen_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;COST" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets Qt6::Network ${T_LIBS})
  brisen_test_pch_macros(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           BUILD_RPATH "${BRISEN_BIN_DIR};${BRISEN_DATA_DIR}")
  target_precompile_headers(${name} REUSE_FROM brisen_pch_anchor)
  # A test source includes its own moc output, so automoc's collecting source stays empty: without
  # the header it costs nothing, with it every template the header's inline code uses.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The stand-in core keeps its stores in the user's config folder unless BRISENDESK_CONFIG_DIR
  # names one: a test (and any program it starts) gets a config folder in the build tree instead.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;BRISEN_BIN_DIR=${BRISEN_BIN_DIR};ASAN_OPTIONS=detect_leaks=1;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config/${name};${T_ENV}")
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
  # Tests that load the stand-in core or start the program need them built.
  add_dependencies(${name} tavrisol)
endfunction()

# Qt Test's headers look at the macros of the linked Qt modules and of the test's folders, and GCC
# refuses a precompiled header built under other values. Every test links the same modules, and the
# folder macros (only used to find test data files, which no test does) are dropped.
function(brisen_test_pch_macros target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
endfunction()

# The tests' one precompiled header: Qt Test, which every test source includes and which costs more
# to parse than most tests, and what most test sources use besides.
function(brisen_make_test_pch_anchor)
  file(WRITE ${CMAKE_BINARY_DIR}/pch_anchor.cpp "// anchor for the tests' precompiled header\n")
  add_library(brisen_pch_anchor STATIC ${CMAKE_BINARY_DIR}/pch_anchor.cpp)
  set_target_properties(brisen_pch_anchor PROPERTIES AUTOMOC OFF)
  target_link_libraries(brisen_pch_anchor PRIVATE Qt6::Test Qt6::Widgets Qt6::Network)
  brisen_test_pch_macros(brisen_pch_anchor)
  # qfloat16 complete: Qt Test's comparisons would otherwise trip JSON's conversion checks.
  target_precompile_headers(brisen_pch_anchor PRIVATE
    <QFloat16> <QTest> <QSignalSpy> <QObject> <QString> <QByteArray> <QTemporaryDir> <QFile> <QDir>
    <QTimer> <QCoreApplication> <functional> <map> <memory> <optional> <string> <vector>)
endfunction()

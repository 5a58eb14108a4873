# brisen_add_test(<name> SOURCES <files...> [LIBS <libs...>] [ENV <VAR=value...>] [TIMEOUT <s>] [COST <n>]
#                 [DEPENDS <targets...>] [SUITE <suite>])
# One Qt Test class (its first source registers it with BRISEN_TEST_MAIN, tests/support/test_main.h),
# registered as the CTest test <name>: headless, in a process of its own, `<suite> <name> [Qt Test args]`.
# Sources and libraries join the folder's suite executable, suite_<folder under tests/> (suite_app_shell)
# unless SUITE names one, so a folder has one link and one automoc step. DEPENDS: targets the test needs
# built (programs it starts, libraries it loads). COST (seconds, rough; by default the test's time in
# cmake/BrisenTestCosts.cmake, written by scripts/test-costs) lets CTest start the long tests first so a
# parallel run ends sooner.
function(brisen_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT;COST;SUITE" "SOURCES;LIBS;ENV;DEPENDS" ${ARGN})
  if(NOT T_SUITE)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" folder "${folder}")
    set(T_SUITE suite_${folder})
  endif()
  if(NOT TARGET ${T_SUITE})
    brisen_add_test_suite(${T_SUITE})
  endif()
  # The suite's main finds the class by the base name of the source that registered it.
  list(GET T_SOURCES 0 first)
  get_filename_component(key ${first} NAME_WE)
  get_target_property(keys ${T_SUITE} BRISEN_TEST_KEYS)
  if(key IN_LIST keys)
    message(FATAL_ERROR "${T_SUITE} has two test sources named ${key}")
  endif()
  set_property(TARGET ${T_SUITE} APPEND PROPERTY BRISEN_TEST_KEYS ${key})
  set_property(TARGET ${T_SUITE} APPEND PROPERTY BRISEN_TEST_NAMES "\"${name}\", \"${key}\",")
  list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  target_sources(${T_SUITE} PRIVATE ${T_SOURCES})
  target_link_libraries(${T_SUITE} PRIVATE ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${T_SUITE} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${T_SUITE} ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # The stand-in core keeps its stores in the user's config folder unless BRISENDESK_CONFIG_DIR
  # names one: a test (and any program it starts) gets a config folder in the build tree instead,
  # and a data folder, where an installation would put its menu entry. AddressSanitizer keeps 32 MB of
  # freed blocks poisoned rather than 256: a use after free is still caught while the block is recent,
  # and a test spends about a quarter less CPU faulting in and clearing fresh pages.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;BRISEN_BIN_DIR=${BRISEN_BIN_DIR};ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=32;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/tests/config/${name};XDG_DATA_HOME=${CMAKE_BINARY_DIR}/tests/data/${name};${T_ENV}")
  if(NOT T_COST AND DEFINED brisen_test_cost_${name})
    set(T_COST ${brisen_test_cost_${name}})
  endif()
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# Batches made by cost rather than by count. A step has a small fixed cost (loading the precompiled
# header, the templates every source instantiates), the rest is its sources' own: consecutive sources of
# a target join a batch while their own costs (cmake/BrisenUnityWeights.cmake, measured by
# scripts/unity-weights in the test build) add up to at most BRISEN_UNITY_BUDGET tenths of a second. A
# source not measured yet counts 3 s.
include(${CMAKE_CURRENT_LIST_DIR}/BrisenUnityWeights.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/BrisenTestCosts.cmake)
set(BRISEN_UNITY_BUDGET 120 CACHE STRING "Own compile cost per batch, in tenths of a second of the test build")

# brisen_batched(<target>): compiles the target's sources in batches by cost, once the folder has
# added all of them.
function(brisen_batched target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${BRISEN_UNITY})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL brisen_unity_groups [[${target}]])")
endfunction()

function(brisen_unity_groups target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(group 0)
  set(load 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${source} GENERATED)
    if(skip OR generated)
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "${path}" key)
    set(weight 30)
    if(DEFINED brisen_unity_w_${key})
      set(weight ${brisen_unity_w_${key}})
    endif()
    math(EXPR next "${load} + ${weight}")
    if(load GREATER 0 AND next GREATER BRISEN_UNITY_BUDGET)
      math(EXPR group "${group} + 1")
      set(next ${weight})
    endif()
    set(load ${next})
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

# A suite executable: the test classes of one folder, each run by name (tests/support/test_main.cpp).
function(brisen_add_test_suite suite)
  add_executable(${suite})
  target_link_libraries(${suite} PRIVATE brisen_test_main Qt6::Test Qt6::Widgets Qt6::Network)
  brisen_test_compile_flags(${suite})
  target_include_directories(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR})
  set_target_properties(${suite} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                            BUILD_RPATH "${BRISEN_BIN_DIR};${BRISEN_DATA_DIR}")
  brisen_batched(${suite})
  # Suites of the app's code share a header with the app's context and the core's typed interface.
  if(suite MATCHES "^suite_(app|plugins)_")
    target_link_libraries(${suite} PRIVATE app_core)
    target_precompile_headers(${suite} REUSE_FROM brisen_app_pch_anchor)
  else()
    target_precompile_headers(${suite} REUSE_FROM brisen_pch_anchor)
  endif()
  # A test source includes its own moc output, so automoc's collecting source stays empty: without
  # the header it costs nothing, with it every template the header's inline code uses.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${suite}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  # The CTest names and their sources' base names, for the main to run a test by its CTest name.
  set(names ${CMAKE_CURRENT_BINARY_DIR}/${suite}_tests.cpp)
  file(GENERATE OUTPUT ${names} CONTENT "// Generated by brisen_add_test: each test's CTest name and its source's base name.
namespace brisen::test {
extern const char* const suiteTests[] = {
  $<JOIN:$<TARGET_PROPERTY:${suite},BRISEN_TEST_NAMES>,\n  >
  nullptr};
}
")
  target_sources(${suite} PRIVATE ${names})
  set_source_files_properties(${names} PROPERTIES GENERATED ON SKIP_AUTOMOC ON SKIP_AUTOGEN ON
                              SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  # Tests that load the stand-in core or start the program need them built.
  add_dependencies(${suite} tavrisol)
endfunction()

# The flags of every target of test code (suites, fixtures, the precompiled headers' anchors), which
# share precompiled headers and so must agree.
# Qt Test's headers look at the macros of the linked Qt modules and of the test's folders, and GCC
# refuses a precompiled header built under other values. Every test links the same modules, and the
# folder macros (only used to find test data files, which no test does) are dropped.
# In the sanitizer build, test code has AddressSanitizer but not UndefinedBehaviorSanitizer, which
# checks the product's libraries: in test sources its checks were a quarter of the compile time and
# watched only the tests' own arithmetic and casts.
function(brisen_test_compile_flags target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
  if(BRISEN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
    # Coverage counters only pay off in the code a fuzz target explores, which test code is not.
    if(BRISEN_FUZZ_COVERAGE)
      target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
    # Nor line tables: Qt Test names a failure's file and line itself, a sanitizer's report keeps the
    # test's function names, and the tables were a tenth of a test source's compile time.
    if(NOT BRISEN_FULL_DEBUG_INFO)
      target_compile_options(${target} PRIVATE -g0)
    endif()
  endif()
  # The precompiled headers declare the JSON instantiations that brisen_json holds.
  target_link_libraries(${target} PRIVATE brisen_json)
endfunction()

# The tests' precompiled headers: Qt Test, which every test source includes and which costs more to
# parse than most tests, and what most test sources use besides; the app's tests get the app's context,
# the core's typed interface and the test fixtures on top.
function(brisen_make_test_pch_anchor)
  file(WRITE ${CMAKE_BINARY_DIR}/pch_anchor.cpp "// anchor for the tests' precompiled header\n")
  set(common_headers <QFloat16> <QTest> "${PROJECT_SOURCE_DIR}/tests/support/event_wait.h" <QSignalSpy> <QObject> <QString> <QByteArray> <QTemporaryDir> <QFile>
                     <QDir> <QTimer> <QCoreApplication> "${PROJECT_SOURCE_DIR}/json/json_instances.h"
                     "${PROJECT_SOURCE_DIR}/tests/support/json_compare.h"
                     <functional> <map> <memory> <optional> <string> <vector>)
  add_library(brisen_pch_anchor STATIC ${CMAKE_BINARY_DIR}/pch_anchor.cpp)
  set_target_properties(brisen_pch_anchor PROPERTIES AUTOMOC OFF)
  target_link_libraries(brisen_pch_anchor PRIVATE Qt6::Test Qt6::Widgets Qt6::Network)
  brisen_test_compile_flags(brisen_pch_anchor)
  # qfloat16 complete: Qt Test's comparisons would otherwise trip JSON's conversion checks.
  target_precompile_headers(brisen_pch_anchor PRIVATE ${common_headers})

  add_library(brisen_app_pch_anchor STATIC ${CMAKE_BINARY_DIR}/pch_anchor.cpp)
  set_target_properties(brisen_app_pch_anchor PROPERTIES AUTOMOC OFF)
  target_link_libraries(brisen_app_pch_anchor PRIVATE app_core Qt6::Test Qt6::Widgets Qt6::Network)
  target_include_directories(brisen_app_pch_anchor PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR})
  brisen_test_compile_flags(brisen_app_pch_anchor)
  target_precompile_headers(brisen_app_pch_anchor PRIVATE ${common_headers}
    <QLabel> <QLineEdit> <QVBoxLayout> <qcoro/qcorotask.h>
    "${PROJECT_SOURCE_DIR}/app/context/app_context.h" "${PROJECT_SOURCE_DIR}/app/context/platform_ffi.h"
    "${PROJECT_SOURCE_DIR}/app/generated_bridge/tavrisol_impl.h"
    "${PROJECT_SOURCE_DIR}/app/common/options.h"
    "${PROJECT_SOURCE_DIR}/tests/support/bridge_fixture.h" "${PROJECT_SOURCE_DIR}/tests/support/stand_in_core.h"
    "${PROJECT_SOURCE_DIR}/tests/support/test_main.h")
endfunction()

# brisen_test_library(<target>): a library of test code outside the suites (fixtures, stand-in apps and
# cores the tests load) gets the test flags and the tests' precompiled header, which needs Qt Test's
# include folders.
function(brisen_test_library target)
  brisen_test_compile_flags(${target})
  target_link_libraries(${target} PRIVATE Qt6::Test Qt6::Widgets Qt6::Network)
  target_precompile_headers(${target} REUSE_FROM brisen_pch_anchor)
endfunction()

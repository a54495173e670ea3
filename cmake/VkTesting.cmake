# vk_test(name SOURCES ... [LIBS ...] [THREADED] [QT] [TIMEOUT s])
#
# Builds one GoogleTest program and registers it with CTest.
#   THREADED  the test exercises threads: it also runs under ThreadSanitizer
#             (label "threaded"; the TSan build makes only these).
#   QT        runs with QT_QPA_PLATFORM=offscreen (label "qt").
#   XVFB      needs a real X display (label "xvfb"); scripts/test runs CTest
#             under xvfb-run so DISPLAY is set.
add_custom_target(vk_threaded_tests)

function(vk_test name)
  cmake_parse_arguments(T "THREADED;QT;XVFB" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(VK_THREADED_ONLY AND NOT T_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE VK_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set(labels "")
  set(env "")
  if(T_THREADED)
    list(APPEND labels threaded)
    add_dependencies(vk_threaded_tests ${name})
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  endif()
  if(T_QT)
    list(APPEND labels qt)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_XVFB)
    list(APPEND labels xvfb)
  endif()
  list(APPEND env "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1")
  # Named locks of their own: test programs run side by side and must not see
  # each other's single-instance or upgrade locks.
  list(APPEND env "VK_LOCK_DIR=${CMAKE_BINARY_DIR}/test-locks/${name}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()

# vk_fuzz(name SOURCES ... [LIBS ...])
#
# A libFuzzer target (clang only). Built when VK_FUZZ is on, which
# scripts/fuzz does in its own build folder; the normal build skips them.
function(vk_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VK_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
endfunction()

# Shared build helpers: warnings as errors in our own code, sanitizers.

set(ORVANNE_WARNINGS -Wall -Wextra -Werror)

set(ORVANNE_SAN_FLAGS)
if(ORVANNE_SANITIZE)
  list(APPEND ORVANNE_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()
if(ORVANNE_TSAN)
  list(APPEND ORVANNE_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(ORVANNE_SAN_FLAGS)
  add_compile_options(${ORVANNE_SAN_FLAGS})
  add_link_options(${ORVANNE_SAN_FLAGS})
endif()

# orvanne_test_environment(<test>)
# Under ThreadSanitizer every test (and every program it starts) reads the
# suppressions of the outside libraries that run threads of their own; a
# report in our code still fails the test.
function(orvanne_test_environment name)
  if(ORVANNE_TSAN)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp second_deadlock_stack=1")
  endif()
endfunction()

# orvanne_library(<name> SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A static library of one area folder. Headers are included by their path
# from the project root ("framework/filestream/metadata.h").
function(orvanne_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVANNE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} ${A_DEPS})
endfunction()

# orvanne_test(<name> SOURCES ... [DEPS ...] [GUI | OWN_DISPLAY] [TIMEOUT s])
# One GoogleTest program; GUI tests need a display (the test script runs
# ctest under xvfb-run) and run one at a time on it. OWN_DISPLAY programs
# start a display of their own and so run beside everything else.
function(orvanne_test name)
  cmake_parse_arguments(A "GUI;OWN_DISPLAY" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ORVANNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORVANNE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANNE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(ORVANNE_TSAN)
    # Every memory access is checked: the programs run several times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 5")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  orvanne_test_environment(${name})
  if(A_GUI)
    # The GUI programs share the test script's one display: keys and clicks
    # they simulate go to whichever window has the focus, so they take
    # turns on it.
    set_tests_properties(${name} PROPERTIES LABELS gui RESOURCE_LOCK display)
  elseif(A_OWN_DISPLAY)
    set_tests_properties(${name} PROPERTIES LABELS gui)
  endif()
endfunction()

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

# Precompiled headers (cmake/pch.h) for targets of several sources: the
# toolkit's and the standard headers are most of what each source compiles.
# On by default with clang, whose precompiled headers load lazily and halve a
# source's time; gcc reads its whole (over 100 MB) precompiled header for
# every source, which costs more than the parsing it saves.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_orvanne_pch_default ON)
else()
  set(_orvanne_pch_default OFF)
endif()
option(ORVANNE_PCH "Precompile the common headers" ${_orvanne_pch_default})
# orvanne_pch(<target> [TESTS]): TESTS adds the test framework's header.
function(orvanne_pch name)
  cmake_parse_arguments(A "TESTS" "" "" ${ARGN})
  get_target_property(sources ${name} SOURCES)
  list(LENGTH sources count)
  # The header itself costs about as much as three sources.
  if(ORVANNE_PCH AND count GREATER 3)
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch.h)
    if(A_TESTS)
      target_compile_definitions(${name} PRIVATE ORVANNE_PCH_TESTS)
    endif()
  endif()
endfunction()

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
# from the project root ("framework/filestream/metadata.h"). A folder of
# headers only gets an interface library, so that what its headers use still
# stands in the build's graph.
function(orvanne_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(compiled ${A_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_PUBLIC_DEPS} ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ORVANNE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} ${A_DEPS})
  orvanne_pch(${name})
endfunction()

# orvanne_test(<name> SOURCES ... [DEPS ...] [GUI | OWN_DISPLAY] [TIMEOUT s])
# One GoogleTest program. GUI programs open windows, each on a virtual screen
# of its own (tests/support/privatedisplay), so they run side by side and
# never on the user's desktop; OWN_DISPLAY is the same for the application's
# programs, which start theirs in their own environment. Every program gets a
# temporary folder of its own, so that nothing it decides by "is this below
# the temporary folder" depends on where the build folder lies, and a home
# and XDG folders of its own inside it (tests/support/privatehome.cpp), so
# that no test writes to the user's folders.
function(orvanne_test name)
  cmake_parse_arguments(A "GUI;OWN_DISPLAY" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${ORVANNE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # Its own home and XDG folders below its temporary folder.
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:orvanne_test_privatehome>)
  target_compile_definitions(${name} PRIVATE
    ORVANNE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANNE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  orvanne_pch(${name} TESTS)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(ORVANNE_TSAN)
    # Every memory access is checked: the programs run several times slower.
    math(EXPR A_TIMEOUT "${A_TIMEOUT} * 5")
  endif()
  set(tmp ${PROJECT_BINARY_DIR}/test-tmp/${name})
  file(MAKE_DIRECTORY ${tmp})
  # Its own temporary folder and its own folder of simulated devices: test
  # programs that run side by side never meet each other's instruments.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "TMPDIR=${tmp};ORVANNE_DEVICE_DIR=${tmp}/devices")
  orvanne_test_environment(${name})
  if(A_GUI OR A_OWN_DISPLAY)
    set_tests_properties(${name} PROPERTIES LABELS gui)
  endif()
endfunction()

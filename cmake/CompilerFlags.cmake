# Warnings and hardening for every target of the project.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
add_compile_options(-fstack-protector-strong)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
# Fortified libc calls bypass the sanitizers' checks, so the sanitizer build goes without.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT QUILLVANE_SANITIZE)
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
if(QUILLVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Registers a GoogleTest executable's cases with CTest under label; the cases named
# after SLOW (Suite.Case, gtest filter patterns) get the label "slow" instead, so that
# "ctest -L unit" stays a matter of seconds. Parameterised cases are named by their
# instantiation's name generator, never by a dump of the parameter's bytes. Cases that
# share something real (the audio server's virtual microphone, the X keyboard) name it
# after RESOURCE_LOCK, so that ctest never runs two of them at once.
function(quillvane_discover_tests name label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW;RESOURCE_LOCK")
  include(GoogleTest)
  set(properties LABELS "${label}" DISCOVERY_TIMEOUT 60)
  set(slow_properties LABELS slow DISCOVERY_TIMEOUT 60)
  if(arg_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${arg_RESOURCE_LOCK}")
    list(APPEND slow_properties RESOURCE_LOCK "${arg_RESOURCE_LOCK}")
  endif()
  if(NOT arg_SLOW)
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES ${properties})
    return()
  endif()
  list(JOIN arg_SLOW ":" slow)
  gtest_discover_tests(${name} NO_PRETTY_VALUES TEST_FILTER "-${slow}" PROPERTIES ${properties})
  gtest_discover_tests(${name} NO_PRETTY_VALUES TEST_FILTER "${slow}" PROPERTIES ${slow_properties})
endfunction()

# Adds a GoogleTest executable of the sources and registers it under label:
#   quillvane_add_test(name label SOURCES... [SLOW Suite.Case...] [RESOURCE_LOCK lock...])
function(quillvane_add_test name label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW;RESOURCE_LOCK")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  quillvane_discover_tests(${name} ${label} SLOW ${arg_SLOW} RESOURCE_LOCK ${arg_RESOURCE_LOCK})
endfunction()

# The same for tests that need a QCoreApplication (services, signals, coroutines):
# their main() creates one before running the cases.
function(quillvane_add_qt_test name label)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW;RESOURCE_LOCK")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE quillvane_qt_test_main)
  quillvane_discover_tests(${name} ${label} SLOW ${arg_SLOW} RESOURCE_LOCK ${arg_RESOURCE_LOCK})
endfunction()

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
  if(NOT arg_SLOW)
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
                         PROPERTIES LABELS "${label}")
  else()
    list(JOIN arg_SLOW ":" slow)
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS
                         TEST_FILTER "-${slow}" PROPERTIES LABELS "${label}")
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_SLOW_TESTS
                         TEST_FILTER "${slow}" PROPERTIES LABELS slow)
  endif()
  if(arg_RESOURCE_LOCK)
    # The discovery's own argument parsing would split a list of locks, so they are set
    # on the discovered cases afterwards, from the lists the discovery leaves behind.
    set(locks ${CMAKE_CURRENT_BINARY_DIR}/${name}_resource_locks.cmake)
    file(WRITE ${locks} "foreach(cases IN ITEMS ${name}_TESTS ${name}_SLOW_TESTS)\n"
                        "  if(\${cases})\n"
                        "    set_tests_properties(\${\${cases}} PROPERTIES RESOURCE_LOCK \"${arg_RESOURCE_LOCK}\")\n"
                        "  endif()\n"
                        "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${locks})
  endif()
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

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

# Adds a GoogleTest executable and registers its cases with CTest under LABEL.
function(quillvane_add_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS "${label}" DISCOVERY_TIMEOUT 60)
endfunction()

# The same for tests that need a QCoreApplication (services, signals, coroutines):
# their main() creates one before running the cases.
function(quillvane_add_qt_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quillvane_qt_test_main)
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS "${label}" DISCOVERY_TIMEOUT 60)
endfunction()

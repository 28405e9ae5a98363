# Test targets. Tests live in a tests/ folder beside the code they test.
#
# quill_native_test(name SOURCES ... LIBS ...)
#   GoogleTest executable for portable code, built and run natively.
# quill_wine_test(name SOURCES ... LIBS ... [DEPENDS targets...])
#   GoogleTest executable cross-built for Windows, run by CTest under Wine.
#   It links the test support library, whose main() also serves child
#   processes started by the test itself.

function(quill_native_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QUILL_WINDOWS)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  endif()
endfunction()

function(quill_wine_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(QUILL_WINDOWS)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport)
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

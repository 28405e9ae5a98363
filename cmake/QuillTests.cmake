# Test targets. Tests live in a tests/ folder beside the code they test.
#
# quill_native_test(name SOURCES ... LIBS ...)
#   GoogleTest executable for portable code, built and run natively.
# quill_fuzz_target(name SOURCES ... LIBS ...)
#   libFuzzer target for portable code, built with QUILL_FUZZ (clang); CTest
#   runs it for QUILL_FUZZ_SECONDS, starting from the seeds in
#   tests/corpus/<name>/ and the dictionary tests/corpus/<name>.dict when
#   they exist. scripts/fuzz runs them for longer.
# quill_wine_test(name SOURCES ... LIBS ... [DEPENDS targets...]
#                 [HTTP_SERVER [PORT port]])
#   GoogleTest executable cross-built for Windows, run by CTest under Wine.
#   It links the test support library, whose main() also serves child
#   processes started by the test itself. With HTTP_SERVER it runs beside the
#   loopback HTTP server (testsupport/servers/httpserver.py), which lives as
#   long as the test and gives it its ports and request log in QUILL_HTTP_PORT,
#   QUILL_FTP_PORT and QUILL_HTTP_LOG; PORT fixes the HTTP port, for code that
#   has its server's address built in.

function(quill_native_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QUILL_WINDOWS AND NOT QUILL_FUZZ)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120)
  endif()
endfunction()

set(QUILL_HTTP_SERVER ${CMAKE_CURRENT_LIST_DIR}/../testsupport/servers/httpserver.py)

function(quill_wine_test name)
  cmake_parse_arguments(T "HTTP_SERVER" "PORT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(QUILL_WINDOWS)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport)
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
    if(T_HTTP_SERVER)
      set(port_option)
      if(T_PORT)
        set(port_option --port ${T_PORT})
      endif()
      add_test(NAME ${name}
        COMMAND python3 ${QUILL_HTTP_SERVER} ${port_option} --run -- ${CMAKE_CROSSCOMPILING_EMULATOR}
                $<TARGET_FILE:${name}>)
    else()
      add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

function(quill_fuzz_target name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(QUILL_FUZZ AND NOT QUILL_WINDOWS)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # New inputs go to the build tree; the seeds in tests/corpus (with the
    # crash cases kept there) are read, never written.
    set(work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${work})
    set(seeds ${PROJECT_SOURCE_DIR}/tests/corpus/${name})
    set(dict ${PROJECT_SOURCE_DIR}/tests/corpus/${name}.dict)
    set(extra)
    if(EXISTS ${dict})
      list(APPEND extra -dict=${dict})
    endif()
    if(IS_DIRECTORY ${seeds})
      list(APPEND extra ${seeds})
    endif()
    add_test(NAME ${name}
      COMMAND ${name} -max_total_time=${QUILL_FUZZ_SECONDS} -max_len=4096 -rss_limit_mb=2048
              -artifact_prefix=${CMAKE_BINARY_DIR}/ ${work} ${extra})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endif()
endfunction()

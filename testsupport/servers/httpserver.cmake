# quill_wine_http_test(name SOURCES ... LIBS ... [DEPENDS targets...])
#   Like quill_wine_test, but the executable runs beside the loopback HTTP
#   server (httpserver.py), which lives as long as the test and gives it its
#   ports and request log in QUILL_HTTP_PORT, QUILL_FTP_PORT, QUILL_HTTP_LOG.
#   PORT fixes the HTTP port, for code that has its server's address built in.
set(QUILL_HTTP_SERVER ${CMAKE_CURRENT_LIST_DIR}/httpserver.py)

function(quill_wine_http_test name)
  cmake_parse_arguments(T "" "PORT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  set(port_option)
  if(T_PORT)
    set(port_option --port ${T_PORT})
  endif()
  if(QUILL_WINDOWS)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport)
    if(T_DEPENDS)
      add_dependencies(${name} ${T_DEPENDS})
    endif()
    add_test(NAME ${name}
      COMMAND python3 ${QUILL_HTTP_SERVER} ${port_option} --run -- ${CMAKE_CROSSCOMPILING_EMULATOR}
              $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

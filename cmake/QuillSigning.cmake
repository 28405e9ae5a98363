# Authenticode signing of what we ship, when a code-signing certificate is
# given (scripts/build passes these on from the environment):
#   QUILL_SIGN_PFX            the certificate and its key, PKCS#12
#   QUILL_SIGN_PASSWORD_FILE  a file holding the key's password
#   QUILL_TIMESTAMP_URL       an RFC 3161 timestamp server; empty: none
# Only the file's name goes into the build files; osslsigncode reads the
# password itself.
#
# quill_sign_after_link(target)
#   Signs a program right after it is linked, for one that another program
#   carries inside itself: the carried bytes are then the signed ones.
# quill_sign_commands(var file)
#   Sets var to the COMMAND arguments that sign file in place (none when
#   unsigned), for a custom command.
# QUILL_SIGNING_STAMP names a file that changes with the certificate and the
# timestamp server: what is signed depends on it, so a change signs again.

set(QUILL_SIGN_PFX "" CACHE FILEPATH "Code-signing certificate and key (PKCS#12); empty: unsigned")
set(QUILL_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of QUILL_SIGN_PFX")
set(QUILL_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the signatures; empty: none")

set(QUILL_SIGNING OFF)
set(stamp_text "unsigned\n")
if(QUILL_SIGN_PFX)
  if(NOT QUILL_SIGN_PASSWORD_FILE)
    message(FATAL_ERROR "QUILL_SIGN_PFX needs QUILL_SIGN_PASSWORD_FILE, the file holding its password")
  endif()
  foreach(file ${QUILL_SIGN_PFX} ${QUILL_SIGN_PASSWORD_FILE})
    if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
      message(FATAL_ERROR "No such file: ${file}")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
  set(QUILL_SIGNING ON)
  set(QUILL_SIGN_TOOL bash ${CMAKE_CURRENT_LIST_DIR}/sign
      --pfx ${QUILL_SIGN_PFX} --password-file ${QUILL_SIGN_PASSWORD_FILE}
      --name "Quillmark Rivavuze")
  if(QUILL_TIMESTAMP_URL)
    list(APPEND QUILL_SIGN_TOOL --timestamp ${QUILL_TIMESTAMP_URL})
  endif()
  file(SHA256 ${QUILL_SIGN_PFX} pfx_digest)
  set(stamp_text "${QUILL_SIGN_PFX}\n${pfx_digest}\n${QUILL_TIMESTAMP_URL}\n")
elseif(QUILL_SIGN_PASSWORD_FILE)
  message(FATAL_ERROR "QUILL_SIGN_PASSWORD_FILE is set but QUILL_SIGN_PFX, the certificate, is not")
endif()
set(QUILL_SIGNING_STAMP ${CMAKE_BINARY_DIR}/signing.txt)
file(CONFIGURE OUTPUT ${QUILL_SIGNING_STAMP} CONTENT "${stamp_text}")

function(quill_sign_commands var file)
  if(QUILL_SIGNING)
    set(${var} COMMAND ${QUILL_SIGN_TOOL} ${file} PARENT_SCOPE)
  else()
    set(${var} "" PARENT_SCOPE)
  endif()
endfunction()

function(quill_sign_after_link target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUILL_SIGNING_STAMP})
  if(QUILL_SIGNING)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${QUILL_SIGN_TOOL} $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

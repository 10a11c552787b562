# The manual pages and bash completions of zorbi21 and zorbi-directory: the
# pages get the version, are gzipped at build time and installed with the
# completions; a test checks each page and completion against its program.

find_program(ZORBI_GZIP gzip REQUIRED)

set(manual_dir ${CMAKE_BINARY_DIR}/man)
set(manual_archives "")
foreach(program zorbi21 zorbi-directory)
  set(page ${manual_dir}/${program}.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${program}.1 ${page} @ONLY)
  # -n leaves the name and time out of the archive, so a rebuild is identical.
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${ZORBI_GZIP} -9nkf ${page}
    DEPENDS ${page}
    COMMENT "Compressing the manual page ${program}.1"
    VERBATIM)
  list(APPEND manual_archives ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  if(ZORBI_BUILD_TESTS)
    add_test(NAME manual_${program}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-manuals $<TARGET_FILE:${program}> ${page}
                     ${CMAKE_SOURCE_DIR}/docs/completion/${program})
  endif()
endforeach()
add_custom_target(manuals ALL DEPENDS ${manual_archives})

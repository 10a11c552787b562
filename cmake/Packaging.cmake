# The Debian package: `cpack -G DEB` in the release build (or the `package`
# workflow preset) makes zorbi_<version>_<arch>.deb for /usr, stripped, with its
# dependencies read from the binaries by dpkg-shlibdeps.

set(CPACK_PACKAGE_NAME "zorbi")
set(CPACK_PACKAGE_VENDOR "The Zorbi developers")
set(CPACK_PACKAGE_CONTACT "Zorbi developers <zorbi@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-person desktop video phone")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# The release build keeps its debug information; the installed files do not.
set(CPACK_STRIP_FILES TRUE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program speaks ALSA; these carry it to the desktop's sound server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-alsa | libasound2-plugins")
# CPack puts the summary above this long text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zorbi calls one other copy of itself over TCP, by address or by e-mail
through a user directory, and exchanges live camera video, GSM speech,
chat text, files, still pictures and remote-control commands.
.
The package holds the program zorbi21, its video and audio engines (private
libraries the program loads from /usr/lib/zorbi) and zorbi-directory, a
small user directory server to run beside it, with a hardened systemd unit
(zorbi-directory.service) that runs it as a service.")

# Debian wants the change log compressed without a time stamp, so every
# build of the same sources gives the same package.
set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${debian_dir}/changelog > ${changelog_gz}
  DEPENDS ${debian_dir}/changelog
  VERBATIM)
add_custom_target(zorbi_changelog ALL DEPENDS ${changelog_gz})

# The change log's top entry names the packaged version, so a version change
# must come with an entry.
file(STRINGS ${debian_dir}/changelog changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT changelog_top MATCHES "^zorbi \\(${version_pattern}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not open with version ${PROJECT_VERSION}: ${changelog_top}")
endif()

set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zorbi)
install(FILES ${debian_dir}/copyright ${changelog_gz} DESTINATION ${doc_dir})

include(CPack)

# The release archive for a rented shared host (scripts/shared-host-archive.sh):
# the static calendar.cgi with its .htaccess and settings file, the licence
# and the notices of the libraries the program holds; named for the version.
#   cmake --build build --target shared_host_archive
if(CALENDAR_STATIC_LINK)
  get_filename_component(_calendar_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(CALENDAR_SHARED_HOST_ARCHIVE ${CMAKE_BINARY_DIR}/calendar-board-${PROJECT_VERSION}-shared-host.tar.gz)
  add_custom_command(
    OUTPUT ${CALENDAR_SHARED_HOST_ARCHIVE}
    COMMAND bash ${_calendar_repo}/scripts/shared-host-archive.sh $<TARGET_FILE:calendar.cgi>
            ${CALENDAR_SHARED_HOST_ARCHIVE}
    DEPENDS calendar.cgi ${_calendar_repo}/scripts/shared-host-archive.sh
            ${_calendar_repo}/deploy/shared-host/htaccess ${_calendar_repo}/deploy/calendar.conf
            ${_calendar_repo}/doc/guide-ja.md ${_calendar_repo}/LICENSE
            ${_calendar_repo}/doc/third-party-notices.txt
    COMMENT "Packing the board for a shared host")
  add_custom_target(shared_host_archive DEPENDS ${CALENDAR_SHARED_HOST_ARCHIVE})
endif()

# The Debian package, built in a Debian 12 root of build-essential and its
# Build-Depends, and the archive, each tried where it runs: a Debian 12 root
# made for the test (tests/debian/run.sh; root only; its own directory and
# loopback port; the roots' tarballs and the compiler cache are kept, so a
# run after the first takes about 6 minutes on a busy 2-core machine).
if(BUILD_TESTING)
  add_test(NAME debian_package_and_shared_host
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tests/debian/run.sh")
  set_tests_properties(debian_package_and_shared_host PROPERTIES
    ENVIRONMENT "CALENDAR_CGI=$<TARGET_FILE:calendar.cgi>;DEBIAN_TEST_DIR=${CMAKE_BINARY_DIR}/debian-test"
    SKIP_RETURN_CODE 77
    RESOURCE_LOCK debian_packages
    LABELS debian
    TIMEOUT 1800)
endif()

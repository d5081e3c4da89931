# The release archive for a rented shared host (scripts/shared-host-archive.sh):
# the static calendar.cgi with its .htaccess and settings file.
#   cmake --build build --target shared_host_archive
if(CALENDAR_STATIC_LINK)
  get_filename_component(_calendar_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(CALENDAR_SHARED_HOST_ARCHIVE ${CMAKE_BINARY_DIR}/calendar-board-shared-host.tar.gz)
  add_custom_command(
    OUTPUT ${CALENDAR_SHARED_HOST_ARCHIVE}
    COMMAND bash ${_calendar_repo}/scripts/shared-host-archive.sh $<TARGET_FILE:calendar.cgi>
            ${CALENDAR_SHARED_HOST_ARCHIVE}
    DEPENDS calendar.cgi ${_calendar_repo}/scripts/shared-host-archive.sh
            ${_calendar_repo}/deploy/shared-host/htaccess ${_calendar_repo}/deploy/calendar.conf
            ${_calendar_repo}/doc/guide-ja.md
    COMMENT "Packing the board for a shared host")
  add_custom_target(shared_host_archive DEPENDS ${CALENDAR_SHARED_HOST_ARCHIVE})
endif()

# The Debian package and the archive, each where it runs: a Debian 12 root
# made for the test (tests/debian/run.sh; root only, about 5 minutes).
if(BUILD_TESTING)
  add_test(NAME debian_package_and_shared_host
           COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../tests/debian/run.sh")
  set_tests_properties(debian_package_and_shared_host PROPERTIES
    ENVIRONMENT "CALENDAR_CGI=$<TARGET_FILE:calendar.cgi>;DEBIAN_TEST_DIR=${CMAKE_BINARY_DIR}/debian-test"
    SKIP_RETURN_CODE 77
    LABELS debian
    TIMEOUT 1800)
endif()

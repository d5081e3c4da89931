# Installing calendar.cgi, and the tests that serve it with real web servers.
# Include from the top-level CMakeLists.txt after the calendar.cgi target and
# include(CTest).

include(GNUInstallDirs)
# The web server's cgi-bin is no GNU directory: Debian's is the default,
# whatever the prefix.
set(CALENDAR_CGI_BIN_DIR "/usr/lib/cgi-bin" CACHE PATH
    "Directory cmake --install puts calendar.cgi in: the web server's cgi-bin")
install(TARGETS calendar.cgi DESTINATION "${CALENDAR_CGI_BIN_DIR}")
# The web server configurations, for the site owner to copy into place.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/../deploy/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/calendar-board/deploy)

# The commented settings file of the build's defaults scripts/serve.sh writes
# beside the program it serves; built on request.
add_executable(print_default_settings EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../tools/print_default_settings.cpp)
target_link_libraries(print_default_settings PRIVATE calendar_site)
set_target_properties(print_default_settings PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(BUILD_TESTING)
  get_filename_component(_calendar_repo "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  # Both install missing Debian packages themselves (root or sudo); with
  # CALENDAR_NO_INSTALL=1 in the environment they are skipped instead.
  add_test(NAME serve_and_deploy_configs
           COMMAND bash "${_calendar_repo}/tests/deploy/run.sh")
  add_test(NAME browser_end_to_end
           COMMAND bash "${_calendar_repo}/tests/browser/run.sh")
  add_test(NAME browser_end_to_end_fastcgi
           COMMAND bash "${_calendar_repo}/tests/browser/run.sh" --fastcgi)
  set_tests_properties(serve_and_deploy_configs browser_end_to_end browser_end_to_end_fastcgi PROPERTIES
    ENVIRONMENT "CALENDAR_CGI=$<TARGET_FILE:calendar.cgi>;CALENDAR_ADMIN=$<TARGET_FILE:calendar-admin>;BUILD_DIR=${CMAKE_BINARY_DIR}"
    SKIP_RETURN_CODE 77
    # apt-get takes a lock: never install from two tests at once.
    RESOURCE_LOCK debian_packages
    LABELS server
    TIMEOUT 1200)
endif()

# calendar-admin, the site owner's tool: import from Access, export, import,
# backup, restore and check. It links the store, never the board's pages, and is installed into
# the bin directory of the prefix. Include from the top-level CMakeLists.txt
# after cmake/serve.cmake (which sets CALENDAR_CGI_BIN_DIR) and the tests.
include(GNUInstallDirs)

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/admin/admin_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/admin_settings.h @ONLY)

set(_admin_src ${CMAKE_CURRENT_LIST_DIR}/../src/admin)
add_executable(calendar-admin
  ${_admin_src}/admin_main.cpp
  ${_admin_src}/board_schema.cpp
  ${_admin_src}/command_args.cpp
  ${_admin_src}/command_table.cpp
  ${_admin_src}/command_backup.cpp
  ${_admin_src}/command_check.cpp
  ${_admin_src}/command_copy.cpp
  ${_admin_src}/command_export.cpp
  ${_admin_src}/command_history.cpp
  ${_admin_src}/command_import.cpp
  ${_admin_src}/command_import_access.cpp
  ${_admin_src}/command_init.cpp
  ${_admin_src}/command_prune.cpp
  ${_admin_src}/command_restore.cpp
  ${_admin_src}/command_revert.cpp
  ${_admin_src}/command_show.cpp
  ${_admin_src}/database_file.cpp
  ${_admin_src}/database_guard.cpp
  ${_admin_src}/entry_import.cpp
  ${_admin_src}/export_file.cpp
  ${_admin_src}/sqlite_copy.cpp)
target_include_directories(calendar-admin PRIVATE ${CMAKE_BINARY_DIR}/generated)
# admin: the Access reader and the export format (src/admin/CMakeLists.txt).
target_link_libraries(calendar-admin PRIVATE admin calendar_store)
set_target_properties(calendar-admin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
install(TARGETS calendar-admin DESTINATION ${CMAKE_INSTALL_BINDIR})

if(BUILD_TESTING)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../tests/admin_tool ${CMAKE_BINARY_DIR}/tests/admin_tool)
endif()

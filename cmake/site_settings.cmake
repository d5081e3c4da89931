# Writes the site settings (cache variables CALENDAR_*) into
# generated/site_settings.h. Each value becomes a C++ string literal, so any
# text builds: quotes, backslashes, question marks, Japanese (kept as UTF-8).

foreach(_setting WEBMASTER_ADDRESS MAINTAINER_ADDRESS MAINTAINER_NAME GENERATOR_ADDRESS)
  set(_text "${CALENDAR_${_setting}}")
  string(REPLACE "\\" "\\\\" _text "${_text}")
  string(REPLACE "\"" "\\\"" _text "${_text}")
  # "\?" keeps "??=" and the like from reading as a trigraph.
  string(REPLACE "?" "\\?" _text "${_text}")
  set(CALENDAR_${_setting}_LITERAL "\"${_text}\"")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/site_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/site_settings.h @ONLY)

# Prints the settings as built, each followed by a NUL byte; built only on
# request, by the test that builds with unusual values.
add_executable(print_site_settings EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/../tools/print_site_settings.cpp)
target_include_directories(print_site_settings PRIVATE ${CMAKE_BINARY_DIR}/generated)

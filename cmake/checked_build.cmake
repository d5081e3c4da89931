# Checked builds, used by tests/reliability/run.sh.
#   CALENDAR_SANITIZE: every target built with AddressSanitizer and
#                      UndefinedBehaviorSanitizer; calendar.cgi aborts on the
#                      first report, so a test sees it as a crash.
#   CALENDAR_FUZZ:     the libFuzzer targets in fuzz/ (clang only).
# The flags go into CMAKE_CXX_FLAGS, whose value at the end of a directory is
# the one its targets use, so this file may be included after they are made.
option(CALENDAR_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CALENDAR_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(CALENDAR_SANITIZE)
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=address,undefined")
  target_sources(calendar.cgi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sanitizer_options.cpp)
endif()

if(CALENDAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CALENDAR_FUZZ needs clang (libFuzzer); configure with CXX=clang++")
  endif()
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
endif()

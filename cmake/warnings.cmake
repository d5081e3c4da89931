# Compiler warnings for every target this project builds. Call
# calendar_enable_warnings() once, at the end of the top-level CMakeLists.txt:
# it walks every directory, so targets added later get the same warnings.
include_guard(GLOBAL)

# CI turns warnings into errors so that none slips in; a site owner's build
# keeps it off, so a newer compiler's new warning never stops an install.
option(CALENDAR_WERROR "Treat compiler warnings as errors" OFF)

function(calendar_enable_warnings)
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subdirs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subdirs})
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_target IN LISTS _targets)
      get_target_property(_type ${_target} TYPE)
      if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY)$")
        # clang's -Wconversion also takes in sign changes, which GCC's leaves to
        # -Wsign-conversion: keep both compilers to the same set.
        target_compile_options(${_target} PRIVATE -Wall -Wextra -Wshadow -Wconversion
          $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wno-sign-conversion>
          $<$<COMPILE_LANG_AND_ID:C,Clang>:-Wno-sign-conversion>)
        if(CALENDAR_WERROR)
          target_compile_options(${_target} PRIVATE -Werror)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()

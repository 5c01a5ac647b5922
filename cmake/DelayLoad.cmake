# Libraries the Windows program loads on first use instead of at its start: each has a .def file
# in Win32Toolbox/DelayLoad/ naming the functions called, from which dlltool makes a delay-load
# import library (the loader helper is MinGW's own). An idle program then never maps them, nor
# what they bring along. A function called but not named in the .def file still links, through
# the ordinary import library named after it, and that library then loads at start again.
#   hw_delay_load(<target> <dll name>...)
find_program(HW_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool x86_64-w64-mingw32-dlltool REQUIRED)

function(hw_delay_load target)
  foreach(dll ${ARGN})
    set(def ${PROJECT_SOURCE_DIR}/Win32Toolbox/DelayLoad/${dll}.def)
    set(lib ${CMAKE_BINARY_DIR}/delayload/lib${dll}_delay.a)
    if(NOT TARGET hw_delay_${dll})
      add_custom_command(OUTPUT ${lib}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delayload
        COMMAND ${HW_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${lib}
        DEPENDS ${def}
        COMMENT "Delay-load import library for ${dll}.dll")
      add_custom_target(hw_delay_${dll} DEPENDS ${lib})
    endif()
    add_dependencies(${target} hw_delay_${dll})
    target_link_libraries(${target} PUBLIC ${lib})
  endforeach()
endfunction()

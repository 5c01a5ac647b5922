# Layers: Core (the framework) <- Win32Toolbox and HttpServer <- Tools (the program).
# Each library compiles against an include root of its own that holds only its layer and the
# layers below it, so an upward #include does not compile. Consumers (the program, the tests)
# see the whole tree.
set(HW_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)

# hw_layer_sources(<target> <folder>...): compile <target> against an include root holding
# only the named folders of the source tree (top-level ones, or deeper ones such as Tools/PortCheck).
function(hw_layer_sources target)
  set(root ${HW_LAYER_ROOTS}/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    if(NOT EXISTS ${root}/${folder})
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
  target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
endfunction()

# The sources of a folder for this platform: *Win32.cpp only in the Windows build, *Posix.cpp
# only in the native one, every other .cpp in both.
function(hw_platform_sources out folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(HW_WINDOWS)
    list(FILTER sources EXCLUDE REGEX "Posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "Win32\\.cpp$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

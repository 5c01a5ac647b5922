# Third-party code comes from Debian's packages only. For the cross build the header-only
# libraries are copied into the build tree (never into the repository).

set(HW_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/_deps/include)
file(MAKE_DIRECTORY ${HW_DEPS_INCLUDE})

foreach(dir fmt nlohmann)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  file(COPY /usr/include/${dir} DESTINATION ${HW_DEPS_INCLUDE})
endforeach()

# {fmt} is used header-only in both builds so that both link the same way.
add_library(hw_fmt INTERFACE)
target_include_directories(hw_fmt SYSTEM INTERFACE ${HW_DEPS_INCLUDE})
# No locale-aware formatting ("{:L}" is not used): with a fixed separator {fmt} does not touch
# the C++ locales, whose tables would otherwise come into the Windows program with it.
target_compile_definitions(hw_fmt INTERFACE FMT_HEADER_ONLY "FMT_STATIC_THOUSANDS_SEPARATOR=','")

add_library(hw_json INTERFACE)
target_include_directories(hw_json SYSTEM INTERFACE ${HW_DEPS_INCLUDE})

# libcurl
add_library(hw_curl INTERFACE)
if(WIN32)
  set(HW_CURL_PREFIX "$ENV{HOSTWARDEN_CACHE}")
  if(NOT HW_CURL_PREFIX)
    set(HW_CURL_PREFIX /var/cache/hostwarden)
  endif()
  set(HW_CURL_PREFIX ${HW_CURL_PREFIX}/curl-mingw)
  if(NOT EXISTS ${HW_CURL_PREFIX}/lib/libcurl.a)
    message(FATAL_ERROR "${HW_CURL_PREFIX}/lib/libcurl.a is missing: run scripts/install-deps.sh")
  endif()
  target_include_directories(hw_curl SYSTEM INTERFACE ${HW_CURL_PREFIX}/include)
  target_link_libraries(hw_curl INTERFACE ${HW_CURL_PREFIX}/lib/libcurl.a
    ws2_32 crypt32 bcrypt secur32 advapi32 iphlpapi normaliz wldap32)
  target_compile_definitions(hw_curl INTERFACE CURL_STATICLIB)
else()
  find_package(CURL REQUIRED)
  target_link_libraries(hw_curl INTERFACE CURL::libcurl)
endif()

# GoogleTest from the sources Debian's googletest package installs.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()

# zlib (inflating downloaded archives): Debian's zlib1g-dev natively, libz-mingw-w64-dev (a
# static libz in the MinGW-w64 sysroot) for the cross build.
add_library(hw_zlib INTERFACE)
if(WIN32)
  find_library(HW_ZLIB_STATIC NAMES libz.a REQUIRED)
  target_link_libraries(hw_zlib INTERFACE ${HW_ZLIB_STATIC})
else()
  find_package(ZLIB REQUIRED)
  target_link_libraries(hw_zlib INTERFACE ZLIB::ZLIB)
endif()

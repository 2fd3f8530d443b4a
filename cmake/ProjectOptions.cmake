# Shared compile settings: every target of ours links tessvane::options and tessvane::warnings;
# third-party code links neither, so its warnings never break our build.
add_library(tessvane_options INTERFACE)
add_library(tessvane::options ALIAS tessvane_options)
target_compile_features(tessvane_options INTERFACE cxx_std_20)
if(WIN32)
  # Wide-character Win32 APIs only; keep windows.h from defining min/max and pulling in the world.
  target_compile_definitions(tessvane_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                             _WIN32_WINNT=0x0601)
endif()

add_library(tessvane_warnings INTERFACE)
add_library(tessvane::warnings ALIAS tessvane_warnings)
target_compile_options(tessvane_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  -Wmisleading-indentation)
if(TESSVANE_WERROR)
  target_compile_options(tessvane_warnings INTERFACE -Werror)
endif()

# Sanitizer builds set TESSVANE_SANITIZE to "address,undefined" or "thread".
set(TESSVANE_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(TESSVANE_SANITIZE)
  add_compile_options(-fsanitize=${TESSVANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TESSVANE_SANITIZE})
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # One self-contained executable: no MinGW runtime DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# tessvane_library(NAME SOURCES... [DEPS ...]): one library per folder, aliased tessvane::NAME.
function(tessvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tessvane_${name} STATIC ${ARG_SOURCES})
  add_library(tessvane::${name} ALIAS tessvane_${name})
  target_include_directories(tessvane_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tessvane_${name} PUBLIC tessvane::options ${ARG_PUBLIC_DEPS}
                        PRIVATE tessvane::warnings ${ARG_PRIVATE_DEPS})
endfunction()

# Third-party code, all of it from Debian: binary packages on Linux, and on Windows the pinned source
# packages that scripts/setup.sh unpacks into .deps/src.
set(TESSVANE_DEPS_SRC "${PROJECT_SOURCE_DIR}/.deps/src" CACHE PATH "Unpacked Debian source packages")
if(NOT EXISTS "${TESSVANE_DEPS_SRC}/imgui/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui sources are missing from ${TESSVANE_DEPS_SRC}: run scripts/setup.sh")
endif()

find_package(Threads REQUIRED)

# --- utf8proc -----------------------------------------------------------------------------------
if(WIN32)
  add_library(utf8proc STATIC "${TESSVANE_DEPS_SRC}/utf8proc/utf8proc.c")
  target_include_directories(utf8proc SYSTEM PUBLIC "${TESSVANE_DEPS_SRC}/utf8proc")
  target_compile_definitions(utf8proc PUBLIC UTF8PROC_STATIC)
  add_library(tessvane::utf8proc ALIAS utf8proc)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
  add_library(tessvane::utf8proc ALIAS PkgConfig::UTF8PROC)
endif()

# --- GoogleTest -----------------------------------------------------------------------------------
if(TESSVANE_BUILD_TESTS)
  if(WIN32)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

if(NOT TESSVANE_BUILD_GUI)
  return()
endif()

# --- GLFW and OpenGL ------------------------------------------------------------------------------
if(WIN32)
  set(GLFW_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GLFW_BUILD_DOCS OFF CACHE BOOL "" FORCE)
  set(GLFW_INSTALL OFF CACHE BOOL "" FORCE)
  add_subdirectory("${TESSVANE_DEPS_SRC}/glfw" "${CMAKE_BINARY_DIR}/_deps/glfw" EXCLUDE_FROM_ALL SYSTEM)
  add_library(tessvane::glfw ALIAS glfw)
  set(TESSVANE_GL_LIBS opengl32)
else()
  find_package(glfw3 3.3 REQUIRED)
  find_package(OpenGL REQUIRED)
  add_library(tessvane::glfw ALIAS glfw)
  set(TESSVANE_GL_LIBS OpenGL::GL)
  find_package(Fontconfig REQUIRED)
endif()

# --- Dear ImGui -----------------------------------------------------------------------------------
set(imgui_dir "${TESSVANE_DEPS_SRC}/imgui")
add_library(imgui STATIC
  ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp ${imgui_dir}/imgui_tables.cpp
  ${imgui_dir}/imgui_widgets.cpp ${imgui_dir}/imgui_demo.cpp
  ${imgui_dir}/backends/imgui_impl_glfw.cpp ${imgui_dir}/backends/imgui_impl_opengl3.cpp)
target_include_directories(imgui SYSTEM PUBLIC ${imgui_dir} ${imgui_dir}/backends
                           ${PROJECT_SOURCE_DIR}/cmake/imgui)
target_compile_definitions(imgui PUBLIC IMGUI_USER_CONFIG="tessvane_imconfig.h")
target_link_libraries(imgui PUBLIC tessvane::glfw ${TESSVANE_GL_LIBS})
add_library(tessvane::imgui ALIAS imgui)

# What the Windows build needs beyond the portable code: the header-only
# libraries from the build machine, the system libraries, GoogleTest built
# from source, and the executable's resources.
enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

# Boost and nlohmann/json are header-only; the cross compiler must see them
# but never the rest of the build machine's /usr/include (its C library).
set(HALVO_XINCLUDE ${CMAKE_BINARY_DIR}/xinclude)
file(MAKE_DIRECTORY ${HALVO_XINCLUDE})
foreach(lib boost nlohmann)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${HALVO_XINCLUDE}/${lib} SYMBOLIC)
endforeach()

add_library(halvo_win_deps INTERFACE)
target_include_directories(halvo_win_deps SYSTEM INTERFACE ${HALVO_XINCLUDE})
# Windows 7 is the oldest system served; wide-character API throughout.
target_compile_definitions(halvo_win_deps INTERFACE
  _WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)
target_link_libraries(halvo_win_deps INTERFACE
  ws2_32 mswsock bcrypt windowscodecs ole32 oleaut32 shell32 iphlpapi advapi32 user32 uuid)

if(HALVO_TESTS)
  # GoogleTest from Debian's source package, compiled for the target.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The application icon: icon.svg rendered to a 256x256 PNG, held whole in an
# icon file (Windows Vista and later read PNG entries).
set(HALVO_ICON_PNG ${CMAKE_BINARY_DIR}/resources/halvo-256.png)
set(HALVO_ICON_ICO ${CMAKE_BINARY_DIR}/resources/halvo.ico)
add_custom_command(
  OUTPUT ${HALVO_ICON_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/resources
  COMMAND ${RSVG_CONVERT} -w 256 -h 256 -f png -o ${HALVO_ICON_PNG} ${CMAKE_SOURCE_DIR}/ui/icon.svg
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/packaging/windows/png_to_ico.py ${HALVO_ICON_PNG} ${HALVO_ICON_ICO}
  DEPENDS ${CMAKE_SOURCE_DIR}/ui/icon.svg ${CMAKE_SOURCE_DIR}/packaging/windows/png_to_ico.py
  COMMENT "Rendering the application icon")

set(HALVO_MANIFEST ${CMAKE_SOURCE_DIR}/packaging/windows/halvo.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/halvo.rc.in ${CMAKE_BINARY_DIR}/resources/halvo.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/resources/halvo.rc PROPERTIES
  OBJECT_DEPENDS "${HALVO_ICON_ICO};${HALVO_MANIFEST}")

# Halvo.exe: a GUI-subsystem program (no console window) with its resources.
function(halvo_windows_executable target)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/resources/halvo.rc)
  # The shipped file carries no debug information (it would be 90 MB more).
  target_link_options(${target} PRIVATE -mwindows $<$<NOT:$<CONFIG:Debug>>:-s>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME Halvo)
endfunction()

# Cross-build for 64-bit Windows with Debian's mingw-w64 (the posix-threads
# compilers, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HALVO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HALVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HALVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${HALVO_MINGW}-windres)

# Only the target's own headers and libraries: never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${HALVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file that runs alone: the compiler's runtime and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests run the Windows programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

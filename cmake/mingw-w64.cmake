# Cross build for 64-bit Windows with the mingw-w64 compilers of a Debian host
# (package g++-mingw-w64-x86-64-posix: its thread model gives the C++ library
# the std::mutex that GoogleTest needs). Everything is linked statically, so
# koviltra.exe needs nothing beyond the DLLs every Windows system has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KOVILTRA_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KOVILTRA_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KOVILTRA_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KOVILTRA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KOVILTRA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc / libstdc++ DLLs beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are run through wine when CTest or gtest discovery runs them.
find_program(KOVILTRA_WINE NAMES wine wine64)
if(KOVILTRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOVILTRA_WINE})
endif()

# Cross-builds the system for 64-bit Windows with mingw-w64 (posix threads, so that std::thread
# and std::mutex work). The C and C++ runtimes are linked statically: the modules need no DLL
# besides the system's own, so Wine or Windows can load them from anywhere.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(INFOGLEAN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${INFOGLEAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${INFOGLEAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${INFOGLEAN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${INFOGLEAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Cross-compiling the Windows product: 32-bit mingw-w64, posix thread model
# (GoogleTest needs std::mutex), programs run under Wine by ctest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Programs run under Wine by ctest, but only inside scripts/with-wine.sh's
# private session: listing the tests (ctest -N) must not start Wine in the
# user's default prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-in-session.sh)
# The product's programs import only system DLLs: a mingw zlib is linked in
# statically, never as zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

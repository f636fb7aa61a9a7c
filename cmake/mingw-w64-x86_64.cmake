# CMake toolchain for the Windows x64 build: MinGW-w64 GCC, posix threads,
# fully static, against the dependency prefix made by
# scripts/windows/build-deps.sh.
#
#   cmake -S . -B build-win \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DKESTREL_WIN_PREFIX=$(scripts/windows/build-deps.sh)
#
# Without -DKESTREL_WIN_PREFIX the prefix for the current build scripts is
# asked from build-deps.sh --print-prefix (which builds nothing).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTREL_MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix names pin the thread variant whatever update-alternatives says:
# the win32 variant of GCC 12 has no std::thread or std::mutex, and every
# library in the prefix was built with the posix one.
set(CMAKE_C_COMPILER ${KESTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTREL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KESTREL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KESTREL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

if(NOT KESTREL_WIN_PREFIX AND NOT CMAKE_PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE")
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/build-deps.sh" --print-prefix
    OUTPUT_VARIABLE _kestrel_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _kestrel_prefix_rc)
  if(NOT _kestrel_prefix_rc EQUAL 0)
    message(FATAL_ERROR "build-deps.sh --print-prefix failed; set -DKESTREL_WIN_PREFIX")
  endif()
  set(KESTREL_WIN_PREFIX "${_kestrel_prefix}" CACHE PATH
      "Static Windows x64 dependency prefix (scripts/windows/build-deps.sh)")
endif()
# try_compile projects re-read this file in a fresh cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTREL_WIN_PREFIX)

if(NOT CMAKE_PROJECT_NAME STREQUAL "CMAKE_TRY_COMPILE"
   AND NOT EXISTS "${KESTREL_WIN_PREFIX}/.kestrel-prefix-complete")
  message(FATAL_ERROR
    "No complete Windows dependency prefix at '${KESTREL_WIN_PREFIX}'. "
    "Run scripts/windows/install-toolchain.sh and scripts/windows/build-deps.sh.")
endif()

# Libraries and headers come only from the prefix and the MinGW sysroot,
# never from the Linux host; programs (perl, wine, ...) from the host.
set(CMAKE_FIND_ROOT_PATH "${KESTREL_WIN_PREFIX}" /usr/${KESTREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(wxWidgets_CONFIG_EXECUTABLE "${KESTREL_WIN_PREFIX}/bin/wx-config" CACHE FILEPATH "")
set(ENV{PKG_CONFIG_LIBDIR} "${KESTREL_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# libstdc++, libgcc and winpthread go into the binary, so the plugin DLL
# imports only system DLLs.
set(_kestrel_static "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_kestrel_static}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_kestrel_static}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_kestrel_static}")

# Lets add_test() and gtest_discover_tests() run the .exe files under Wine.
find_program(KESTREL_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KESTREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${KESTREL_WINE}")
endif()

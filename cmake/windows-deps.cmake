# The Windows x64 build (cmake/mingw-w64-x86_64.cmake): the static
# dependency prefix of scripts/windows/build-deps.sh, the dialogs linked into
# the plugin, and the plugin named kestrel.wfx64.
#
# Included by the top-level CMakeLists.txt before any target exists; what
# needs the targets runs deferred, once the whole tree has been read.

if(NOT KESTREL_WIN_PREFIX)
  message(FATAL_ERROR "Configure the Windows build with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake")
endif()
set(_p "${KESTREL_WIN_PREFIX}")
# The toolkit's resource script is compiled into the plugin.
enable_language(RC)

# Everything of ours links this: the prefix's libraries in the order their
# references need (ACE_SSL needs ACE and OpenSSL; OpenSSL needs crypt32 and
# ws2_32), then the system libraries the prefix uses.
add_library(kestrel_windows_deps INTERFACE)
target_include_directories(kestrel_windows_deps INTERFACE
  "${_p}/include"
  "${_p}/lib/wx/include/x86_64-w64-mingw32-msw-unicode-static-3.2"
  "${_p}/include/wx-3.2")
target_compile_definitions(kestrel_windows_deps INTERFACE
  __WXMSW__ _FILE_OFFSET_BITS=64 TIXML_USE_STL
  # windows.h's min/max macros break std::min; WIN32_LEAN_AND_MEAN keeps
  # winsock.h out, which would clash with ACE's winsock2.h.
  NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
# ACE's headers carry MSVC pragmas.
target_compile_options(kestrel_windows_deps INTERFACE -Wno-unknown-pragmas
  "$<$<COMPILE_LANGUAGE:C,CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/../platform/windows_prelude.h>")
target_link_libraries(kestrel_windows_deps INTERFACE
  "${_p}/lib/libACE_SSL.a" "${_p}/lib/libACE.a"
  "${_p}/lib/libssl.a" "${_p}/lib/libcrypto.a"
  "${_p}/lib/libwx_mswu-3.2-x86_64-w64-mingw32.a"
  "${_p}/lib/libtinyxml.a"
  ws2_32 mswsock iphlpapi wsock32 netapi32 crypt32 gdi32 user32 advapi32 imm32 rpcrt4
  oleaut32 ole32 uuid uxtheme winspool winmm shell32 shlwapi comctl32 comdlg32 version)

# The Linux build keeps the toolkit in a helper program; here the dialogs run
# inside the plugin, from the same sources.
set(KESTREL_WIN_DIALOG_SOURCES
  ui/wx/CertDialog.cpp
  ui/wx/ConnectionsDialog.cpp
  ui/wx/ConnectionOptionsDialog.cpp
  ui/wx/ConnectionTestApp.cpp
  ui/wx/centre_on_screen.cpp
  ui/wx/helper_dialogs.cpp
  ui/wx/WxApplicationWrapper.cpp
  ui/wx/WxApplicationWrapper_win.cpp)

function(kestrel_windows_finish)
  target_link_libraries(kestrel_platform PUBLIC kestrel_windows_deps)
  foreach(f ${KESTREL_WIN_DIALOG_SOURCES})
    target_sources(kestrel_ui PRIVATE "${CMAKE_SOURCE_DIR}/${f}")
  endforeach()

  # The toolkit's resources (cursors, bitmaps) must be in the module whose
  # handle the toolkit is started with: the plugin.
  target_sources(kestrel_plugin PRIVATE "${KESTREL_WIN_PREFIX}/include/wx-3.2/wx/msw/wx.rc")
  set_source_files_properties("${KESTREL_WIN_PREFIX}/include/wx-3.2/wx/msw/wx.rc" PROPERTIES
    COMPILE_DEFINITIONS "wxUSE_NO_MANIFEST=1"
    INCLUDE_DIRECTORIES "${KESTREL_WIN_PREFIX}/include/wx-3.2")
  set_target_properties(kestrel_plugin PROPERTIES SUFFIX ".wfx64")
  # The entry point's module must be pulled from kestrel_plugin_core although no
  # code of ours calls it.
  target_link_options(kestrel_plugin PRIVATE -Wl,--undefined=DllMain)
  # The static libraries' symbol tables would make up a third of the file.
  target_link_options(kestrel_plugin PRIVATE $<$<CONFIG:Release>:-s>)

  # The command-line host: the portable parts of host/ and their Windows
  # counterparts of the loader and the terminal.
  set(h "${CMAKE_SOURCE_DIR}/host")
  add_executable(kestrel_host_win
    ${h}/main.cpp ${h}/command_line.cpp ${h}/CommandRunner.cpp ${h}/host_callbacks.cpp ${h}/listing_format.cpp
    ${h}/PluginCalls.cpp ${h}/PluginLibrary_win.cpp ${h}/plugin_exports.cpp ${h}/plugin_text_win.cpp
    ${h}/terminal_win.cpp ${h}/display_text.cpp
    ${CMAKE_SOURCE_DIR}/platform/last_error_win.cpp ${CMAKE_SOURCE_DIR}/platform/windows_error_win.cpp
    ${CMAKE_SOURCE_DIR}/platform/utf16.cpp)
  # CommandLineToArgvW: the arguments in UTF-16.
  target_link_libraries(kestrel_host_win PRIVATE shell32)
  target_include_directories(kestrel_host_win PRIVATE "${CMAKE_SOURCE_DIR}")
  # _POSIX_THREAD_SAFE_FUNCTIONS: MinGW's localtime_r, which the listing uses.
  target_compile_definitions(kestrel_host_win PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN _POSIX_THREAD_SAFE_FUNCTIONS)
  set_target_properties(kestrel_host_win PROPERTIES OUTPUT_NAME kestrel
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
  add_dependencies(kestrel_host_win kestrel_plugin)
endfunction()

# The Windows-side test programs link kestrel_layers and name the plugin,
# which need not exist yet.
option(KESTREL_WINDOWS_TESTS "Build the Windows-side test programs (run under Wine)" ON)
if(KESTREL_WINDOWS_TESTS)
  enable_testing()
  add_subdirectory("${CMAKE_CURRENT_LIST_DIR}/../tests/windows/win" "${CMAKE_BINARY_DIR}/tests-win")
endif()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL kestrel_windows_finish)

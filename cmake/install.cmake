# `make install` (cmake --install, prefix settable with PREFIX=...): the plugin
# and its dialog helper go side by side into <prefix>/lib/kestrel, because
# the plugin starts the helper from its own directory. A host is pointed at
# <prefix>/lib/kestrel/kestrel.wfx.
set(KESTREL_INSTALL_DIR "lib/kestrel" CACHE STRING
  "Where kestrel.wfx and kestrel-dialog are installed, relative to the prefix")

if(TARGET kestrel_plugin)
  install(TARGETS kestrel_plugin
    LIBRARY DESTINATION ${KESTREL_INSTALL_DIR}
    RUNTIME DESTINATION ${KESTREL_INSTALL_DIR})
endif()

# The helper is built only with the UI (KESTREL_BUILD_UI, not on Windows);
# it is taken by its file name in the build directory so that this file does
# not depend on how its target is named.
if(KESTREL_BUILD_UI AND NOT WIN32)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/kestrel-dialog
    DESTINATION ${KESTREL_INSTALL_DIR} OPTIONAL)
endif()

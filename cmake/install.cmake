# `make install` (cmake --install, prefix settable with PREFIX=...): the plugin
# and its dialog helper go side by side into <prefix>/lib/kestrel, because
# the plugin starts the helper from its own directory. A host is pointed at
# <prefix>/lib/kestrel/kestrel.wfx.
set(KESTREL_INSTALL_DIR "lib/kestrel")

if(TARGET kestrel_plugin)
  install(TARGETS kestrel_plugin
    LIBRARY DESTINATION ${KESTREL_INSTALL_DIR}
    RUNTIME DESTINATION ${KESTREL_INSTALL_DIR})
endif()

# The dialog helper installs itself into the same folder (ui/wx), so that
# it is installed exactly when it is built.

# cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
cmake_minimum_required(VERSION 3.16)
#
# Fails when a source file includes a header of a folder that its layer may
# not see. Each folder lists the folders it may include; the list is the
# layer picture of the top-level CMakeLists.txt. host/ is a program of its
# own that shares only the host interface with the plugin.
set(allowed_platform    platform)
set(allowed_log         log platform)
set(allowed_base        base log platform)
set(allowed_connections connections base log platform)
set(allowed_ftp         ftp transfer connections base log platform)
set(allowed_transfer    ${allowed_ftp})
set(allowed_ui          ui connections base log platform)
set(allowed_plugin      plugin ftp transfer ui connections base log platform)
set(allowed_host        host platform)
set(folders platform log base connections ftp transfer ui plugin host)

set(faults "")
foreach(folder ${folders})
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST folders)
        continue()  # a library's own folder, such as ace/ or openssl/
      endif()
      if(NOT target IN_LIST allowed_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(STRIP "${line}" line)
        list(JOIN allowed_${folder} " " may)
        list(APPEND faults "${shown}: ${line} (${folder}/ may include: ${may})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "includes that reach up a layer:\n  ${shown}")
endif()
message(STATUS "every include points down or sideways within its layer")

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
set(allowed_listing     listing base log platform)
set(allowed_wire        wire base log platform)
set(allowed_connections connections base log platform)
set(allowed_ftp         ftp transfer wire listing connections base log platform)
set(allowed_transfer    ${allowed_ftp})
set(allowed_ui          ui connections base log platform)
set(allowed_plugin      plugin ftp transfer wire listing ui connections base log platform)
set(allowed_host        host platform)
set(folders platform log base listing wire connections ftp transfer ui plugin host)

# Folders whose files must not reach ACE, not even through a header of a
# layer below: the listing parsers are text in, entries out, and their fuzz
# targets and bench link nothing that knows a socket.
set(ace_free_folders listing)
# The same for the steps of the protocol, which answer replies with what the
# channel does next and leave the doing (sockets, reactor, TLS) to it.
set(ace_free_files
  ftp/TransferSequence.h ftp/TransferSequence.cpp
  ftp/LoginSequence.h ftp/LoginSequence.cpp
  ftp/ReplyLimits.h ftp/ReplyLimits.cpp
  wire/ProxyHandshake.h wire/ProxyHandshake.cpp wire/ProxySettings.h wire/ProxySettings.cpp
  wire/Socks5Handshake.h wire/Socks5Handshake.cpp wire/Socks4aHandshake.h wire/Socks4aHandshake.cpp
  wire/HttpConnectHandshake.h wire/HttpConnectHandshake.cpp wire/ip_literal.h wire/ip_literal.cpp)

set(include_regex "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")

# The headers of the tree that `file` includes, as paths below SOURCE_DIR,
# and whether it includes an ACE header itself (the line, or "").
function(read_includes file out_headers out_ace_line)
  file(STRINGS "${file}" lines REGEX "${include_regex}")
  set(headers "")
  set(ace "")
  foreach(line ${lines})
    string(REGEX REPLACE "${include_regex}.*$" "\\1" target "${line}")
    if(target MATCHES "^ace/" AND NOT ace)
      string(STRIP "${line}" ace)
    elseif(EXISTS "${SOURCE_DIR}/${target}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${target}")
      list(APPEND headers "${target}")
    endif()
  endforeach()
  set(${out_headers} "${headers}" PARENT_SCOPE)
  set(${out_ace_line} "${ace}" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(folder ${folders})
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST folders)
        continue()  # a library's own folder, such as ace/ or openssl/
      endif()
      if(NOT target IN_LIST allowed_${folder})
        string(STRIP "${line}" line)
        list(JOIN allowed_${folder} " " may)
        list(APPEND faults "${shown}: ${line} (${folder}/ may include: ${may})")
      endif()
    endforeach()

    if(folder IN_LIST ace_free_folders)
      set(ace_free_rule "${folder}/ includes no ACE header")
    elseif(shown IN_LIST ace_free_files)
      set(ace_free_rule "the protocol's steps include no ACE header")
    else()
      continue()
    endif()
    # Every header of the tree the file reaches, each read once; the first
    # ACE include found is reported with the way it was reached.
    set(queue "${shown}")
    set(seen "${shown}")
    set(way_${shown} "${shown}")
    while(queue)
      list(POP_FRONT queue current)
      read_includes("${SOURCE_DIR}/${current}" headers ace_line)
      if(ace_line)
        list(APPEND faults "${way_${current}}: ${ace_line} (${ace_free_rule})")
        break()
      endif()
      foreach(header ${headers})
        if(NOT header IN_LIST seen)
          list(APPEND seen "${header}")
          list(APPEND queue "${header}")
          set(way_${header} "${way_${current}} -> ${header}")
        endif()
      endforeach()
    endwhile()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " shown)
  message(FATAL_ERROR "includes that reach up a layer or into ACE:\n  ${shown}")
endif()
message(STATUS "every include points down or sideways within its layer")

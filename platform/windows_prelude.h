// Included first in every Windows translation unit (cmake/windows-deps.cmake).
// wincrypt.h, which ACE's configuration pulls in, defines X509_NAME and other
// names OpenSSL uses; OpenSSL's headers undefine them only when wincrypt.h
// came before them. This makes the order the same everywhere.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

// Security mode of a connection. Stored as its text, never as a number.
#pragma once

enum ConnectionType : int {
  NONE = 0,             // no TLS
  PLAIN = 1,            // no TLS
  SSL = 2,              // TLS from the first byte; data protected
  AUTH_SSL = 3,         // "AUTH SSL" after the greeting; data protected
  AUTH_TLS = 4,         // "AUTH TLS" after the greeting; data in the clear
  AUTH_TLS_SECURE = 5,  // as AUTH_TLS, then "PBSZ 0" / "PROT P"; data protected
};

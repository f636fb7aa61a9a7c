// Kept apart from the TLS headers so that tests which also use connection
// records (whose ConnectionType clashes with OpenSSL's SSL) can include it.
#pragma once

// Caps the highest TLS version of contexts made from now on (0x0303 for
// TLS 1.2), so tests can check session resumption under each version; 0
// lifts the cap. Not for the plugin.
void setTlsMaxVersionForTests(int version);

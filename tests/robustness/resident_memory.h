// This process's resident memory, for the cases whose memory must stay flat.
#pragma once

namespace kestrel::robust {

// Resident set size in KiB from /proc/self/statm; 0 when it cannot be read.
long residentKiB();

}  // namespace kestrel::robust

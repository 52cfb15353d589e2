// Shared routines: the single-instance lock, file opening with attempts,
// waiting with the interface alive, double-byte-aware search, temporary names.
#pragma once

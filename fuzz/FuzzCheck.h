// A property check for the fuzz targets: names the broken property's line
// before aborting, so a crash file says what failed.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void fuzzCheckAt(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}

#define FUZZ_CHECK(x) fuzzCheckAt((x), __LINE__)

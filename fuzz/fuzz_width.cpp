// The width and case routines and the blank trim on any bytes: no crash,
// bounded output, the uniform case idempotent, the trim never longer.
#include "data/qNString.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const std::string uni = ToUniCase(s);
    if (uni.size() > 2 * size || ToUniCase(uni) != uni) std::abort();
    if (ToZenkaku(s).size() > 2 * size) std::abort();
    if (ToHankaku(s).size() > size) std::abort();
    const std::string trimmed = TrimBlanks(s);
    if (trimmed.size() > size || TrimBlanks(trimmed) != trimmed) std::abort();
    // The trail-byte test is quadratic over a run of lead bytes; a sample of positions suffices.
    for (size_t i = 1; i <= size; i += 1 + size / 64)
        IsTrailByte(s, static_cast<int>(i));
    return 0;
}

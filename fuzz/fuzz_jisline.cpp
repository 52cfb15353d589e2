// JIS line conversion on any bytes: no crash, and bounded output: a two-byte
// run gives as many bytes as it has, plus one that pads it when it is odd; an
// unknown escape inside a run splits it, so at worst every two input bytes
// (one byte of run, one ESC) give three.
#include "data/qNString.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string sjis = JisLineToSjis(line);
    if (sjis.size() > size + size / 2 + 1) std::abort();
    const std::string pairs = JisTextToSjis(line);
    if (pairs.size() != (size + 1) / 2 * 2) std::abort();
    return 0;
}

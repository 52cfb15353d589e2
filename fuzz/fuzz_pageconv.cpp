// The page conversion on any bytes: the one-pass core equals the two-step
// conversion, its lines handed over one by one are the lines of its text, and
// the output stays bounded. In memory only: the file routine
// is the core between a whole read and a whole write (its tests check the
// bytes it writes), and a file on every input kept the target slow.
#include "data/PageConvert.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::string converted = ConvertPageBytes(page);
    const std::string twoStep = JisBytesToSjis(page);
    if (twoStep.size() > 2 * size + 2 * (size + 1)) std::abort();
    if (ReflowPageText(twoStep) != converted) std::abort();
    if (converted.size() > 3 * (size + 1)) std::abort();
    std::string joined;
    forEachConvertedPageLine(page, [&](std::string_view line) {
        if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
        joined.append(line);
        joined += "\r\n";
    });
    // The text may end without a line end after its last line.
    if (joined != converted && joined != converted + "\r\n") std::abort();
    return 0;
}

// The registry file as a person may have edited it: reading never crashes, and
// what the store writes back reads again without a dropped line, unchanged.
#include "platform/RegistryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const regfile::ParseResult first = regfile::parse(text);
    const QByteArray written = regfile::serialize(first.tree);
    const regfile::ParseResult again = regfile::parse(written);
    if (again.droppedLines != 0) std::abort();
    if (regfile::serialize(again.tree) != written) std::abort();
    return 0;
}

// The registry file as a person may have edited it: reading never crashes, and
// what the store writes back reads again without a dropped line, unchanged.
#include "platform/RegistryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const regFile::ParseResult first = regFile::parse(text);
    const QByteArray written = regFile::serialize(first.tree);
    const regFile::ParseResult again = regFile::parse(written);
    if (again.droppedLines != 0) std::abort();
    if (regFile::serialize(again.tree) != written) std::abort();
    return 0;
}

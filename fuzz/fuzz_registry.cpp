// The registry file as a person may have edited it: reading never crashes, and
// what the store writes back reads again without a dropped line, unchanged.
// Files far beyond 64 KiB come in too (scripts/fuzz gives this target a larger
// max_len, and one input in 32 is repeated into a file of many keys), where
// a reading that searched the values before each line had hidden.
#include "platform/RegistryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype kLargeFile = 256 * 1024;

// The input's lines once under each of many keys of the settings tree.
QByteArray repeated(const QByteArray& body) {
    QByteArray out = "REGEDIT4\n";
    for (int n = 0; out.size() < kLargeFile; ++n) {
        out += "\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora\\" + QByteArray::number(n) + "]\n";
        out += body;
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (size > 1 && (data[0] & 0xF8) == 0xF8) text = repeated(text.mid(1));
    const regFile::ParseResult first = regFile::parse(text);
    const QByteArray written = regFile::serialize(first.tree);
    const regFile::ParseResult again = regFile::parse(written);
    if (again.droppedLines != 0) std::abort();
    if (regFile::serialize(again.tree) != written) std::abort();
    return 0;
}

// The registry file as a person may have edited it: reading never crashes, and
// what the store writes back reads again without a dropped line, unchanged. A
// text that reads in UTF-8 reads the same in the registry editor's UTF-16.
// Files far beyond 64 KiB come in too (scripts/fuzz gives this target a larger
// max_len, and one input in 32 is repeated into a file of many keys), where
// a reading that searched the values before each line had hidden.
#include "platform/RegistryFile.h"

#include <QStringDecoder>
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

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text);
    if (!utf8.hasError() && !text.contains('\0')) {
        QByteArray utf16("\xFF\xFE");
        for (QChar c : decoded) {
            utf16 += static_cast<char>(c.unicode() & 0xFF);
            utf16 += static_cast<char>(c.unicode() >> 8);
        }
        if (regFile::serialize(regFile::parse(utf16).tree) != written) std::abort();
    }
    return 0;
}

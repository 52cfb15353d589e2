/*
 * Stores a version record as a marked run of NUL-ended texts and finds it again in the raw bytes
 * of a file. ReadVersionInfo searches for the start mark and tries readBlock at successive hits
 * until one parses. builtInVersion runs the same parser over the block compiled in here, and
 * versionInfoBlock writes the format the parser reads. All of this depends on versionEntryNames
 * and fieldOf keeping the same order.
 */
#include "about/VersionInfo.h"

#include "about/VersionConfig.h"

#include <QFile>

namespace {

// Counts UTF-16 units after decoding, not bytes: a value of 300 kana, 900 bytes in UTF-8, keeps
// its first 256.
constexpr int kMaxEntry = 256;

// The start mark of the block. Written here in two halves so that the reader's needle,
// which is put together at run time, is not itself found in the program's own file.
#define PLUMORA_VI_MARK_A "\x01PLUMORA-"
// The literal must end right after \x02. Escapes are converted before neighbouring literals are
// joined, so the C of CompanyName is not taken as a further hex digit.
#define PLUMORA_VI_MARK_B "VERSIONINFO\x02"

// The program's own block, kept in the binary whether or not anything reads it.
#define PLUMORA_VI_ENTRY(name, value) name "=" value "\0"
// The last entry's NUL and the literal's own closing NUL together form the empty text that ends
// the block. ScreenSaverName has no entry, so builtInVersion leaves it empty.
[[gnu::used]] constexpr char kOwnBlock[] =
    PLUMORA_VI_MARK_A PLUMORA_VI_MARK_B PLUMORA_VI_ENTRY("CompanyName", PLUMORA_COMPANY_NAME)
        PLUMORA_VI_ENTRY("FileDescription", PLUMORA_FILE_DESCRIPTION)
            PLUMORA_VI_ENTRY("FileVersion", PLUMORA_FILE_VERSION)
                PLUMORA_VI_ENTRY("InternalName", PLUMORA_INTERNAL_NAME)
                    PLUMORA_VI_ENTRY("LegalCopyright", PLUMORA_LEGAL_COPYRIGHT)
                        PLUMORA_VI_ENTRY("LegalTrademarks", PLUMORA_LEGAL_TRADEMARKS)
                            PLUMORA_VI_ENTRY("OriginalFilename", PLUMORA_ORIGINAL_FILENAME)
                                PLUMORA_VI_ENTRY("ProductName", PLUMORA_PRODUCT_NAME)
                                    PLUMORA_VI_ENTRY("ProductVersion", PLUMORA_PRODUCT_VERSION)
                                        PLUMORA_VI_ENTRY("Comments", PLUMORA_COMMENTS);

QByteArray startMark() {
    QByteArray mark(PLUMORA_VI_MARK_A);
    mark += PLUMORA_VI_MARK_B;
    return mark;
}

// Gives a pointer into v, valid as long as v is. The index is unchecked and must be 0 to 10; 7 is
// ProductName here and in versionEntryNames.
QString* fieldOf(TVersion& v, int i) {
    QString* fields[] = {&v.CompanyName,    &v.FileDescription, &v.FileVersion,      &v.InternalName,
                         &v.LegalCopyright, &v.LegalTrademarks, &v.OriginalFilename, &v.ProductName,
                         &v.ProductVersion, &v.Comments,        &v.ScreenSaverName};
    return fields[i];
}

// Fills v from the texts after the mark at pos; false when they are not a block.
bool readBlock(const QByteArray& bytes, qsizetype pos, TVersion& v) {
    const auto& names = versionEntryNames();
    // Collected apart from v, so a block rejected halfway leaves the caller's record untouched.
    TVersion found;
    bool any = false;
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf('\0', pos);
        if (end < 0) return false;
        const QByteArray text = bytes.mid(pos, end - pos);
        pos = end + 1;
        if (text.isEmpty()) break;
        const qsizetype eq = text.indexOf('=');
        // Refuses a text without "=" (-1) and one with an empty name (0). The first "=" splits, so
        // a value may contain more of them.
        if (eq <= 0) return false;
        const QByteArray name = text.left(eq);
        bool known = false;
        for (int i = 0; i < static_cast<int>(names.size()); ++i) {
            if (name == names[static_cast<size_t>(i)]) {
                *fieldOf(found, i) = QString::fromUtf8(text.mid(eq + 1)).left(kMaxEntry);
                known = true;
            }
        }
        // One unknown name rejects the whole block, which weeds out chance hits of the mark.
        if (!known) return false;
        any = true;
    }
    if (!any) return false;
    v = found;
    return true;
}

} // namespace

const std::array<const char*, 11>& versionEntryNames() {
    static const std::array<const char*, 11> names{"CompanyName",      "FileDescription", "FileVersion",
                                                   "InternalName",     "LegalCopyright",  "LegalTrademarks",
                                                   "OriginalFilename", "ProductName",     "ProductVersion",
                                                   "Comments",         "ScreenSaverName"};
    return names;
}

std::array<QString, 11> versionEntries(const TVersion& v) {
    // fieldOf needs a record it may modify, hence the copy.
    TVersion copy = v;
    std::array<QString, 11> out;
    for (int i = 0; i < 11; ++i)
        out[static_cast<size_t>(i)] = *fieldOf(copy, i);
    return out;
}

TVersion ReadVersionInfo(const QString& path) {
    TVersion v;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return v;
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    // fromRawData does not copy, so bytes must not be used after unmap; the texts in v are decoded
    // copies. An empty file or a failed mapping takes the readAll path.
    const QByteArray bytes =
        mapped ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size) : file.readAll();
    const QByteArray mark = startMark();
    for (qsizetype at = bytes.indexOf(mark); at >= 0; at = bytes.indexOf(mark, at + 1))
        if (readBlock(bytes, at + mark.size(), v)) break;
    if (mapped) file.unmap(mapped);
    return v;
}

QByteArray versionInfoBlock(const TVersion& v) {
    QByteArray block = startMark();
    const auto entries = versionEntries(v);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Empty entries are left out: a record with just ProductName "X" gives the mark,
        // "ProductName=X", NUL, NUL.
        if (entries[i].isEmpty()) continue;
        block += versionEntryNames()[i];
        block += '=';
        block += entries[i].toUtf8();
        block += '\0';
    }
    block += '\0';
    return block;
}

TVersion builtInVersion() {
    TVersion v;
    readBlock(QByteArray::fromRawData(kOwnBlock, sizeof kOwnBlock), startMark().size(), v);
    return v;
}

QString homePage() {
    return QStringLiteral(PLUMORA_HOMEPAGE);
}

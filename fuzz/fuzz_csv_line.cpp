// The CSV line syntax, the blanks, the inference and the date texts on any
// bytes: no crash, fields never longer than the line, every field that
// ExtractField gives equal to the one SplitLine gives.
#include "data/CsvFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {
// Separator and quote sets, one-byte and two-byte (、 and 「」 in Shift-JIS).
const char* const kSeparators[] = {",", ",;", "\x81\x41", "\t", "\\"};
const char* const kQuotes[] = {"\"", "'\"", "\x81\x75\x81\x76", "\""};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const TCSVFlags flags = TCSVFlags::fromValue(data[0] & 0x0Fu);
    const std::string_view sep = kSeparators[(data[1] & 0x0F) % 5];
    const std::string_view quote = kQuotes[(data[1] >> 4) % 4];
    const std::string_view line(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::vector<std::string> fields;
    TCsvFile::SplitLine(line, sep, quote, flags, fields, quote);
    size_t total = 0;
    for (const std::string& f : fields)
        total += f.size();
    if (total > line.size()) std::abort();
    if (fields.size() > line.size() + 1) std::abort();
    for (size_t k = 0; k <= fields.size() && k < 64; ++k) {
        const std::string f = TCsvFile::ExtractField(line, sep, quote, flags, static_cast<int>(k), quote);
        if (f != (k < fields.size() ? fields[k] : std::string())) std::abort();
    }
    const std::string t = TCsvFile::CsvTrim(line);
    if (t.size() > line.size() || TCsvFile::CsvTrim(t) != t) std::abort();

    TCsvFile e;
    e.setDelimiter(std::string(quote));
    e.setDateSeparat(static_cast<char>(data[1]) & 1 ? '/' : '.');
    const TFieldState d = e.AnalyzeText(std::string(line));
    if (d.Size > line.size()) std::abort();
    TCsvFile::NumberText(line.substr(0, 64), data[1] % 4);
    for (TDatType type : {dtDate, dtTime, dtTimeStamp}) {
        try {
            e.ParseDateValue(std::string(line.substr(0, 256)), type);
        } catch (const ECsvError&) {
        }
    }
    if (line.size() < 4096) e.FormatDateValue(static_cast<double>(line.size()) * 37.25 - 9000.0, dtTimeStamp);
    return 0;
}

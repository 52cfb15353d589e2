// Loading any bytes, with and without a schema beside them, in lines mode and
// in typed mode; then every read, a sort, a change and a save. All in memory
// (the file routes only add the reading and writing of whole files), so the
// target runs as fast as the others. Only the engine's own exceptions may come out.
#include "data/CsvFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void exercise(TCsvFile& e) {
    const int rows = e.RecordCount(), cols = e.FieldCount();
    for (int r = 0; r < rows; ++r) {
        try {
            const std::vector<std::string>& rec = e.GetRecord(r);
            const size_t lineFields = e.isTypedMode() ? 0 : e.Lines()[static_cast<size_t>(r)].size() + 1;
            if (rec.size() > std::max(static_cast<size_t>(cols), lineFields)) std::abort();
        } catch (const ECsvError&) {
        }
        for (int c = 0; c < cols && c < 8; ++c) {
            try {
                e.GetText(c, r);
            } catch (const ECsvError&) {
            }
        }
    }
    if (cols > 0) {
        try {
            e.Sort(cols > 1 ? std::vector<int>{1, -2} : std::vector<int>{1});
        } catch (const ECsvError&) {
        }
        try {
            if (rows > 0) e.SetText(cols - 1, rows - 1, "x,\"y\"");
            // SetRecord rebuilds the line once per field; keep the record narrow enough to stay fast.
            if (cols <= 64) e.AddRecord(std::vector<std::string>(static_cast<size_t>(cols), "1"));
        } catch (const ECsvError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Bytes after a line "[SCH]" become the schema file.
    const size_t mark = all.find("\n[SCH]\n");
    const std::string_view body = all.substr(0, mark);
    const std::string_view schema =
        mark != std::string_view::npos ? all.substr(mark + 7) : std::string_view();

    TCSVFlags flags{coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData};
    if (data[0] & 1) flags = flags.without(coStrData);
    if (data[0] & 2) flags = flags.with(coJustNum);
    if (data[0] & 4) flags = flags.without(coDelimi);
    TCsvFile e;
    e.setCSVFlags(flags);
    try {
        // The schema's section is the file's name without its extension.
        e.LoadFromText(body, schema, QStringLiteral("f.csv"));
    } catch (const ECsvError&) {
        return 0;
    }
    exercise(e);
    try {
        e.SaveToText();
    } catch (const ECsvError&) {
    }
    return 0;
}

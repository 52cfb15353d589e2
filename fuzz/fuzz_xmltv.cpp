// Any bytes as an XMLTV document: the reader never crashes or hangs, refuses
// with a reason or gives day texts in which every line is six fields of a
// finished day file (start and end times, end not before start, sorted by start)
// that the CSV engine reads back.
#include "data/CsvFile.h"
#include "download/XmltvImport.h"
#include "fuzz/FuzzCheck.h"
#include "platform/DateTime.h"

#include <QBuffer>
#include <QCoreApplication>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_xmltv";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    buffer.open(QIODevice::ReadOnly);
    XmltvImportOptions o;
    double first = 0;
    dt::tryEncodeDate(2027, 4, 10, first);
    o.span = {first, first + 6};
    o.maxLinesPerDay = 2000;
    const XmltvImportResult r = ImportXmltv(buffer, o);
    if (!r.ok) {
        FUZZ_CHECK(!r.error.isEmpty());
        FUZZ_CHECK(r.days.empty());
        return 0;
    }
    for (const auto& [day, text] : r.days) {
        FUZZ_CHECK(day >= static_cast<long long>(first) && day <= static_cast<long long>(first) + 6);
        TCsvFile csv;
        csv.setCSVFlags({coDelimi, coDelStr, coLTrim, coRTrim, coStrData});
        csv.LoadFromText(text);
        FUZZ_CHECK(csv.RecordCount() > 0);
        std::string previous;
        for (int i = 0; i < csv.RecordCount(); ++i) {
            double start = 0, end = 0;
            FUZZ_CHECK(csv.FieldCount() == 6);
            const std::string s = csv.GetText(1, i), e = csv.GetText(2, i);
            FUZZ_CHECK(dt::parseYmdHn(s, start));
            FUZZ_CHECK(dt::parseYmdHn(e, end));
            FUZZ_CHECK(e >= s);
            FUZZ_CHECK(s >= previous);
            previous = s;
            for (int c = 0; c < 6; ++c)
                FUZZ_CHECK(csv.GetText(c, i).find_first_of("\r\n") == std::string::npos);
        }
    }
    return 0;
}

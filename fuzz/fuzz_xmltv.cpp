// Any bytes as an XMLTV document: the reader never crashes or hangs, refuses
// with a reason or gives day texts in which every line is six fields of a
// finished day file (start and end times, end not before start, sorted by start)
// that the CSV engine reads back; and the fast reader gives the items and the
// refusal of the full parser.
#include "data/CsvFile.h"
#include "download/XmltvImport.h"
#include "download/XmltvReader.h"
#include "fuzz/FuzzCheck.h"
#include "platform/DateTime.h"

#include <QBuffer>
#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Every item the reader gives on one route, then "E" for a refusal or "." for the end.
QStringList items(const QByteArray& bytes, XmltvReader::Route route, QString& why) {
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    XmltvReader reader(&b, route);
    QStringList out;
    for (;;) {
        const XmltvReader::Item item = reader.next();
        if (item == XmltvReader::Item::End) return out << QStringLiteral(".");
        if (item == XmltvReader::Item::Error) {
            why = reader.errorText();
            return out << QStringLiteral("E");
        }
        if (item == XmltvReader::Item::Channel) {
            out << reader.channel().id << reader.channel().name;
        } else {
            const XmltvProgramme& p = reader.programme();
            out << p.channel << p.start << p.stop << p.title << p.subTitle << p.desc << p.seqNo
                << p.moreSeqNos.join(QLatin1Char('^')) << p.lines.join(QLatin1Char('^'));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_xmltv";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    {
        const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        QString fastWhy, fullWhy;
        const QStringList fast = items(bytes, XmltvReader::Route::Fast, fastWhy);
        const QStringList full = items(bytes, XmltvReader::Route::Stream, fullWhy);
        if (fast != full && (fast.last() != full.last() || full.last() == QLatin1String("."))) {
            // What each gave, for the crash file's reader.
            std::fprintf(stderr, "fast reader:\n  %s %s\nfull parser:\n  %s %s\n",
                         fast.join(QStringLiteral("\n  ")).toUtf8().constData(), fastWhy.toUtf8().constData(),
                         full.join(QStringLiteral("\n  ")).toUtf8().constData(),
                         fullWhy.toUtf8().constData());
            FUZZ_CHECK(false);
        }
    }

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

// The import's texts taken from the document's UTF-8 straight to Shift-JIS, against
// the way through QString: random texts and random documents give the same bytes,
// the same day files and the same counts.
#include "download/XmltvImport.h"
#include "download/XmltvReader.h"
#include "download/XmltvText.h"

#include "tests/support/Dates.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

// Pieces a guide's texts are made of, and the odd ones: controls and line separators, characters
// CP932 has no code for, guide symbols with and without a marker by the table, characters the
// converter leaves out, a byte order mark, characters of the upper planes.
QStringList textPieces() {
    // The pieces go unescaped into the direct text test, so controls such as U+001F take part
    // there; in the document test escaped() removes that one first.
    return {QStringLiteral("ニュース"), QStringLiteral("天気"), QStringLiteral("漢字かなカナ"),
            QStringLiteral("ｶﾀｶﾅ"),     QStringLiteral("abc"),  QStringLiteral(" "),
            QStringLiteral("\r\n"),     QStringLiteral("\t"),   QString(QChar(0x85)),
            QString(QChar(0x2028)),     QString(QChar(0x7F)),   QString(QChar(0x1F)),
            QStringLiteral("🈞"),        QStringLiteral("🈐"),    QStringLiteral("🈑"),
            QStringLiteral("🅊"),        QStringLiteral("🆎"),    QStringLiteral("🉑"),
            QStringLiteral("😀"),        QStringLiteral("𠮷"),   QStringLiteral("é"),
            QStringLiteral("♥"),        QString(QChar(0x301C)), QString(QChar(0x2212)),
            QString(QChar(0x2016)),     QString(QChar(0x2014)), QStringLiteral("¢£¬"),
            QString(QChar(0xAD)),       QString(QChar(0xFE0F)), QString(QChar(0xFEFF)),
            QStringLiteral("①Ⅱ㈱"),     QStringLiteral("～"),   QString(QChar(0x3000)),
            QStringLiteral("&<>\"'"),   QString(QChar(0xE000)), QString(QChar(0xFFFD)),
            QString(QChar(0x0E01)),     QString(QChar(0x00A0))};
}

// The count n is in pieces, not characters: one piece may be several characters, and pieces may
// repeat. With n at 0 the text is empty.
QString randomText(QRandomGenerator& rng, const QStringList& pieces, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += pieces[rng.bounded(pieces.size())];
    return s;
}

// Turns a random text into XML content that a parser reads back with its line ends intact.
QString escaped(const QString& s) {
    QString out = s.toHtmlEscaped();
    // Characters XML does not allow as they are go in as references, which the readers expand.
    QString result;
    // The loop goes by UTF-16 units. Both halves of a surrogate pair fall through to the last
    // branch, so characters of the upper planes come out whole.
    for (const QChar c : out) {
        const char16_t u = c.unicode();
        // These are left out altogether, since XML 1.0 refuses them even as references and one of
        // them would make the whole document unreadable. U+007F and U+0085 are allowed and stay.
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF) continue;
        // A parser turns a literal CR LF into a single LF. The reference carries the CR past that
        // step, so the importer really meets it.
        if (u == '\r')
            result += QStringLiteral("&#13;");
        else
            result += c;
    }
    return result;
}

// Imports the bytes with one of the two text paths. The options differ in nothing but utf8Texts,
// and each call has its own buffer, so both paths read the same document from its start.
XmltvImportResult importOf(const QByteArray& bytes, bool utf8Texts) {
    QBuffer b;
    // The data has to be set before the buffer is opened, because setData does nothing on an open
    // QBuffer.
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    XmltvImportOptions o;
    // The random documents start their programmes on 10 to 15 April and the channel id test on 12
    // April, all inside this span.
    o.span = DaySpan{date(2027, 4, 10), date(2027, 4, 16)};
    o.utf8Texts = utf8Texts;
    return ImportXmltv(b, o);
}

} // namespace

// The fixed seed makes the same texts on each run, so a failure can be repeated.
TEST(XmltvUtf8Text, RandomTextsGiveTheBytesOfTheWayThroughQString) {
    QRandomGenerator rng(29);
    const QStringList pieces = textPieces();
    for (int k = 0; k < 20000; ++k) {
        // The upper bound is exclusive: 0 to 11 pieces, the empty text included.
        const QString s = randomText(rng, pieces, rng.bounded(0, 12));
        const QByteArray utf8 = s.toUtf8();
        const std::string direct =
            xmltvText::utf8ToListingSjis(std::string_view(utf8.constData(), utf8.size()));
        // The assertion ends the test at the first difference and prints the text that caused it.
        ASSERT_EQ(direct, xmltvText::toListingSjis(s)) << s.toStdString();
    }
    // A leading U+FEFF is a character of the text, not a mark to drop.
    const QString bom = QChar(0xFEFF) + QStringLiteral("番組");
    // toUtf8 keeps the mark as the bytes EF BB BF, so the direct way receives it just as the
    // QString way does.
    EXPECT_EQ(xmltvText::utf8ToListingSjis(bom.toUtf8().toStdString()), xmltvText::toListingSjis(bom));
}

TEST(XmltvUtf8Text, RandomDocumentsImportAsThroughQString) {
    QRandomGenerator rng(2027);
    const QStringList pieces = textPieces();
    // The null entry stands for no attribute. The others sit close to "ja" in case, suffix or
    // prefix, and "jä" is two characters but three bytes, so a comparison by length alone would
    // show.
    const QStringList langs{QString(),
                            QStringLiteral("ja"),
                            QStringLiteral("JA"),
                            QStringLiteral("ja-JP"),
                            QStringLiteral("en"),
                            QStringLiteral(""),
                            QStringLiteral("jä"),
                            QStringLiteral("jap")};
    auto langAttr = [&] {
        const QString& l = langs[rng.bounded(langs.size())];
        // Null is tested here, not emptiness, so the attribute is left out just for the first
        // entry of the list.
        if (l.isNull()) return QString();
        return QStringLiteral(" lang=\"") + l + QLatin1Char('"');
    };
    for (int d = 0; d < 40; ++d) {
        QString body;
        body += QStringLiteral("<channel id=\"cé\"><display-name>é</display-name></channel>\n");
        for (int c = 0; c < 3; ++c)
            body += QStringLiteral("<channel id=\"c") + QString::number(c) +
                    QStringLiteral("\"><display-name>") + escaped(randomText(rng, pieces, 3)) +
                    QStringLiteral("</display-name></channel>\n");
        for (int p = 0; p < 60; ++p) {
            // Days 10 to 15, hours 10 to 23. The compiler may choose the order in which the three
            // draws run, so the values can differ between builds; the comparison holds because
            // both imports get the same bytes.
            const QString start = QString::asprintf("2027041%d%02d%02d00 +0900", rng.bounded(0, 6),
                                                    rng.bounded(10, 24), rng.bounded(0, 60));
            // Days 15 to 17. A stop can come before its start, such as 15 April 20:00 to 15 April
            // 03:00, and both ways must treat that alike.
            const QString stop = QString::asprintf("2027041%d%02d%02d00 +0900", rng.bounded(5, 8),
                                                   rng.bounded(0, 24), rng.bounded(0, 60));
            // c3 is not declared; "c\u00e9" is, by its own bytes.
            const QString channel = rng.bounded(5) ? QString::number(rng.bounded(4)) : QStringLiteral("é");
            body += QStringLiteral("<programme channel=\"c") + channel + QStringLiteral("\" start=\"") +
                    start + QStringLiteral("\" stop=\"") + stop + QStringLiteral("\">");
            // Several titles in several languages: the pick must keep the same one either way.
            for (int t = rng.bounded(1, 4); t > 0; --t)
                body += QStringLiteral("<title") + langAttr() + QLatin1Char('>') +
                        escaped(randomText(rng, pieces, rng.bounded(0, 6))) + QStringLiteral("</title>");
            if (rng.bounded(2))
                body += QStringLiteral("<sub-title") + langAttr() + QLatin1Char('>') +
                        escaped(randomText(rng, pieces, 3)) + QStringLiteral("</sub-title>");
            QString desc;
            // Two of the four cases make descriptions around the reader's length limit; the other
            // half stay short, with 0 to 29 pieces.
            switch (rng.bounded(4)) {
            case 0:
                // Past the cut, with a character of the upper planes across it.
                desc = QString(8191, QLatin1Char('x')) + QStringLiteral("😀") + QStringLiteral("あ");
                break;
            case 1:
                // 8190 units of text are 24570 bytes in UTF-8. Measuring the limit in bytes
                // instead of UTF-16 units would cut this text far too early.
                desc = QString(8190, QChar(0x3042)) + randomText(rng, pieces, 4);
                break;
            default:
                desc = randomText(rng, pieces, rng.bounded(0, 30));
            }
            body += QStringLiteral("<desc") + langAttr() + QLatin1Char('>') + escaped(desc) +
                    QStringLiteral("</desc>");
            body += QStringLiteral("</programme>\n");
        }
        const QByteArray bytes =
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n") + body.toUtf8() + "</tv>\n";
        // Both imports read one byte array, so any difference in the results comes from the text
        // path.
        const XmltvImportResult direct = importOf(bytes, true), viaQString = importOf(bytes, false);
        // Adds the document's number to the failure messages below.
        SCOPED_TRACE(d);
        ASSERT_TRUE(viaQString.ok) << viaQString.error.toStdString();
        ASSERT_TRUE(direct.ok) << direct.error.toStdString();
        // Without this, two imports that both took in nothing would count as equal.
        EXPECT_GT(direct.programmes, 0);
        EXPECT_EQ(direct.programmes, viaQString.programmes);
        EXPECT_EQ(direct.unknownChannel, viaQString.unknownChannel);
        // A programme names c3 with a chance of 4/5 times 1/4, about 12 of the 60 in a document,
        // so the branch for undeclared channels is really taken.
        EXPECT_GT(direct.unknownChannel, 0);
        EXPECT_EQ(direct.badTime, viaQString.badTime);
        EXPECT_EQ(direct.days, viaQString.days);
    }
}

TEST(XmltvUtf8Text, TheReaderKeepsTheTextsTheQStringFieldsWouldHold) {
    // A cut text stays a QString; a whole one is the document's own UTF-8.
    const QString longDesc = QString(8191, QLatin1Char('x')) + QStringLiteral("😀z");
    // The untagged title comes after the English one and must win, with its &amp; expanded. The
    // programme has no sub-title, which the last check relies on.
    const QByteArray bytes = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>"
                                        "<programme channel=\"c\" start=\"20270410200000 +0900\">"
                                        "<title lang=\"en\">News</title><title>ニュース&amp;天気</title>"
                                        "<desc>") +
                             longDesc.toUtf8() + "</desc></programme></tv>";
    for (const bool utf8 : {false, true}) {
        QBuffer b;
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        XmltvReader reader(&b);
        // The mode is set before the first next(), so the whole programme is read under it.
        reader.setUtf8Texts(utf8);
        ASSERT_EQ(reader.next(), XmltvReader::Item::Programme);
        const XmltvProgramme& p = reader.programme();
        // The flag says which field holds the text: the utf8 entry when it is set, the QString
        // member when it is not. A user of the programme has to look at it first, as the next line
        // does.
        EXPECT_EQ(p.isUtf8[XmltvProgramme::kTitle], utf8);
        const QString title = utf8 ? QString::fromStdString(p.utf8[XmltvProgramme::kTitle]) : p.title;
        EXPECT_EQ(title, QStringLiteral("ニュース&天気"));
        // The description is longer than the limit, so it stays in the QString member in both
        // modes.
        EXPECT_FALSE(p.isUtf8[XmltvProgramme::kDesc]);
        // left() counts UTF-16 units, so the expected text may end in half of a surrogate pair,
        // and the reader has to cut in the same place.
        EXPECT_EQ(p.desc, longDesc.left(XmltvReader::kMaxText));
        // An absent sub-title may carry either flag value, but a set flag must not come with text.
        EXPECT_FALSE(p.isUtf8[XmltvProgramme::kSubTitle] && !p.utf8[XmltvProgramme::kSubTitle].empty());
    }
}

// Compares the two time readers on 50000 strings, valid and malformed, without saying which should
// be accepted: they just have to agree.
TEST(XmltvUtf8Text, RandomTimesReadAsThroughQString) {
    QRandomGenerator rng(1900);
    const char* const years[] = {"1899", "1900", "1901", "2000", "2024",
                                 "2026", "2027", "2100", "9998", "9999"};
    const char* const zones[] = {"",    "+0900", "-0500",  "+1400", "+1500", "+0960",     "Z",     "UTC",
                                 "GMT", "utc",   "+09:00", "+090",  "JST",   "+０９００", "-0000", "+0900 x"};
    const QStringList around{QString(),
                             QStringLiteral(" "),
                             QStringLiteral("\t"),
                             QStringLiteral("\n"),
                             QString(QChar(0xFEFF)),
                             QString(QChar(0x3000))};
    // Two digits from 00 up to hi - 1.
    auto two = [&](int hi) { return QString::asprintf("%02d", rng.bounded(0, hi)); };
    for (int k = 0; k < 50000; ++k) {
        // The bounds go a little past the calendar on purpose: months 00 to 13, days 00 to 32,
        // hours 00 to 25, minutes 00 to 61. The 10 here is the length of years, and the 16 below
        // that of zones; both must follow the arrays.
        QString s = QString::fromLatin1(years[rng.bounded(10)]) + two(14) + two(33) + two(26) + two(62);
        if (rng.bounded(2)) s += two(62);
        s += QString(rng.bounded(3), QLatin1Char(' ')) + QString::fromUtf8(zones[rng.bounded(16)]);
        // Four of the eight values alter the string, so about half of the strings stay as they
        // were built.
        switch (rng.bounded(8)) {
        case 0:
            s = around[rng.bounded(around.size())] + s + around[rng.bounded(around.size())];
            break;
        case 1:
            // The new length runs from 0 to the full size, so the empty string and the untouched
            // one both occur.
            s.truncate(rng.bounded(static_cast<int>(s.size()) + 1));
            break;
        case 2:
            // One UTF-16 unit becomes a three-byte character, so positions in the UTF-8 text no
            // longer match those in the QString.
            s[rng.bounded(static_cast<int>(s.size()))] =
                QChar(0xFF10 + rng.bounded(10)); // a full-width digit
            break;
        case 3:
            // The shortest time has 12 characters; with 40 blanks the added zone ends at 57, and
            // longer ones carry it across or past the 64 characters used below.
            s += QString(rng.bounded(40, 80), QLatin1Char(' ')) + QStringLiteral("+0900");
            break;
        default:
            break;
        }
        const QByteArray utf8 = s.toUtf8();
        double a = -1, b = -1;
        bool oa = false, ob = false;
        // The QString reader is handed the first 64 units, the UTF-8 reader the whole text, so the
        // latter must itself give the answer that belongs to the shortened text.
        const bool ra = ParseXmltvTime(s.left(64), a, oa);
        const bool rb = ParseXmltvTimeUtf8(std::string_view(utf8.constData(), utf8.size()), b, ob);
        ASSERT_EQ(ra, rb) << s.toStdString();
        // After a refusal the outputs are not compared. After a success they must be equal
        // exactly, with no tolerance.
        if (ra) {
            ASSERT_EQ(a, b) << s.toStdString();
            ASSERT_EQ(oa, ob) << s.toStdString();
        }
    }
}

TEST(XmltvUtf8Text, ChannelIdsAtAndPastTheCutMatchAsTheirTexts) {
    // Ids cut at the reader's length match by what is left of them, whatever follows the cut.
    const QString longId = QString(XmltvReader::kMaxText - 1, QChar(0x3042)) + QStringLiteral("xy");
    // One unit below the limit, so this id is kept whole and one more k still fits.
    const QString exact = QString(XmltvReader::kMaxText - 1, QLatin1Char('k'));
    QString body = QStringLiteral("<channel id=\"") + longId +
                   QStringLiteral("\"><display-name>長</display-name></channel>\n") +
                   QStringLiteral("<channel id=\"") + exact +
                   QStringLiteral("\"><display-name>丁</display-name></channel>\n");
    int k = 0;
    for (const QString& channel :
         {longId, QString(longId).replace(QStringLiteral("xy"), QStringLiteral("xz")),
          longId.left(XmltvReader::kMaxText - 1), exact, exact + QLatin1Char('k')}) {
        // Starts at 10:00, 11:00 and so on to 14:00, so programmes of the same channel do not
        // share a start.
        const QString start = QString::asprintf("20270412%02d0000 +0900", 10 + k++);
        body += QStringLiteral("<programme channel=\"") + channel + QStringLiteral("\" start=\"") + start +
                QStringLiteral("\"><title>番組</title></programme>\n");
    }
    const QByteArray bytes =
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n") + body.toUtf8() + "</tv>\n";
    const XmltvImportResult direct = importOf(bytes, true), viaQString = importOf(bytes, false);
    ASSERT_TRUE(direct.ok) << direct.error.toStdString();
    // Three match: the long id itself, its "xz" variant, which is also cut after the x, and the
    // exact id. The long id without its x and the exact id with one more k differ within the
    // limit, so they match no channel.
    EXPECT_EQ(viaQString.programmes, 3);
    EXPECT_EQ(direct.programmes, viaQString.programmes);
    EXPECT_EQ(direct.unknownChannel, viaQString.unknownChannel);
    EXPECT_EQ(direct.days, viaQString.days);
}

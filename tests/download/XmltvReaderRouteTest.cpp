// The fast reader of XMLTV documents against the full parser: over quirky
// hand-written documents and many generated ones, both give the same items and
// refuse the same documents.
#include "download/XmltvReader.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Reads the same bytes with XmltvReader in three ways and checks that they agree: the fast route
// from a buffer, the fast route from a device that gives a few bytes at a time, and the full
// parser. readAll turns the items into plain strings, so that two readings compare as lists, and
// agree holds the comparisons and reports which route the buffered reading ended on. One test
// feeds it a table of hand-written documents and also checks the route; the other feeds it
// documents made from a fixed seed, whole, cut and with a byte replaced.
struct Read {
    QStringList items;
    bool failed = false;
    QString error;
    bool stream = false;
};

// A device that gives a few bytes a read, so that every token falls across the reader's refills.
class Trickle : public QIODevice {
public:
    // Unbuffered keeps QIODevice from putting its own read buffer between the reader and readData,
    // which would hide the small portions. The device opens itself, so it can be read as soon as
    // it is built.
    explicit Trickle(const QByteArray& bytes) : m_bytes(bytes) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device has no known size and cannot seek, so the reader has to take the bytes
    // as they come.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override {
        // At most 7 bytes a call: a document of 20 bytes comes as 7, 7 and 6.
        const qint64 n = std::min<qint64>({max, 7, m_bytes.size() - m_at});
        // For a sequential device -1 means that nothing more will come, while 0 would only mean
        // nothing at the moment.
        if (n <= 0) return -1;
        std::memcpy(data, m_bytes.constData() + m_at, static_cast<size_t>(n));
        m_at += n;
        return n;
    }
    // QIODevice leaves this pure virtual, so it has to be here; the device is only read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

// Takes items until End or Error and keeps them as text, in document order. On an error the items
// read so far stay in the result, but agree does not compare them.
Read readAll(const QByteArray& bytes, XmltvReader::Route route, bool trickle = false) {
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    // Built in both cases but read only when trickle is set. Both devices stand before the reader,
    // so they outlive it.
    Trickle t(bytes);
    XmltvReader reader(trickle ? static_cast<QIODevice*>(&t) : &b, route);
    Read r;
    // A bound against a reader that does not come to an end. A generated document has 43 items, 3
    // channels and 40 programmes, so the bound is far out of reach there.
    for (int guard = 0; guard < 100000; ++guard) {
        const XmltvReader::Item item = reader.next();
        if (item == XmltvReader::Item::End) break;
        if (item == XmltvReader::Item::Error) {
            r.failed = true;
            r.error = reader.errorText();
            break;
        }
        if (item == XmltvReader::Item::Channel) {
            // The leading C or P keeps the two kinds apart. Both values go into one arg call, so a
            // "%2" inside an id is not taken for a place marker.
            r.items << QStringLiteral("C|%1|%2").arg(reader.channel().id, reader.channel().name);
        } else {
            const XmltvProgramme& p = reader.programme();
            // All fields go in, the lists joined with ^, so a difference in a single field makes
            // the item strings differ.
            r.items << QStringList{QStringLiteral("P"),
                                   p.channel,
                                   p.start,
                                   p.stop,
                                   p.title,
                                   p.subTitle,
                                   p.desc,
                                   p.seqNo,
                                   p.moreSeqNos.join(QLatin1Char('^')),
                                   p.lines.join(QLatin1Char('^'))}
                           .join(QLatin1Char('|'));
        }
    }
    // Asked only after the last item, because a reader started on the fast route can end on the
    // other one.
    r.stream = reader.onStreamRoute();
    return r;
}

// Both routes agree; returns whether the fast route kept the document.
bool agree(const QByteArray& bytes, const std::string& label) {
    // The full parser's reading is the measure; both fast readings are held against it, not
    // against each other.
    const Read fast = readAll(bytes, XmltvReader::Route::Fast);
    const Read full = readAll(bytes, XmltvReader::Route::Stream);
    const Read slow = readAll(bytes, XmltvReader::Route::Fast, true);
    EXPECT_EQ(slow.failed, full.failed) << label << " (trickled)\n" << slow.error.toStdString();
    // Items are compared only when both readings reach the end. With a refused document it is
    // enough that both refuse; how many items came before the error, and the error's wording, may
    // differ.
    if (!full.failed && !slow.failed) {
        EXPECT_EQ(slow.items, full.items) << label << " (trickled)";
    }
    EXPECT_EQ(fast.failed, full.failed)
        << label << "\nfast: " << fast.error.toStdString() << "\nfull: " << full.error.toStdString() << "\n"
        << bytes.left(400).toStdString();
    // The label and the first 400 bytes go into the message, enough to recognise a generated
    // document without printing all of it.
    if (!full.failed && !fast.failed) {
        EXPECT_EQ(fast.items, full.items) << label << "\n" << bytes.left(400).toStdString();
    }
    // Only the buffered reading counts here; the route of the trickled one is not looked at.
    return !fast.stream;
}

// Puts a declaration, a DOCTYPE with an outside DTD and the root around the body. The text before
// the body is 39 + 33 + 5 = 77 bytes long, and the case "truncated in a tag" cuts at 90, which
// leaves 13 bytes of its body, "<programme ch"; a change to this frame moves that cut. The body is
// a C string, so it would end at a NUL, and cases with a NUL build their bytes without this
// helper. Cases that depend on having no DTD do so too.
QByteArray tv(const char* body) {
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n") +
           body + "\n</tv>\n";
}

// A small valid channel for the cases that are about what stands before the root, such as a BOM or
// a missing declaration.
const char* kChannel = "<channel id=\"c1\"><display-name>Ch</display-name></channel>";

} // namespace

// The table does not say which documents are refused: agree takes that from the full parser. A
// refused document can still have fast set to true, because refusing it is then the fast route's
// own answer. The last group has false: those documents end on the full parser's route, whether
// they can be read or not.
TEST(XmltvReaderRoutes, QuirkyDocumentsReadAlikeOnBothRoutes) {
    // Some cases sit right at an edge. 63 nested elements in the root make a depth of 64, the next
    // case makes 65 and the one after it 71. In "surrogate at the cut", 8191 letters stand before
    // a character that takes two UTF-16 units, so a block of 8192 units would split the pair. Keep
    // these numbers in step with the reader's limits, or the cases test nothing special.
    struct Case {
        const char* name;
        // Holds bytes and not a C string because some documents contain a NUL. Such a literal
        // needs its length given: the UTF-16 case counts 12, two for the byte order mark and two
        // for each of the five characters of "<tv/>".
        QByteArray bytes;
        bool fast; // the fast route keeps it
    } cases[] = {
        {"plain",
         tv("<channel id=\"a\"><display-name lang=\"ja\">ＮＨＫ</display-name></channel>"
            "<programme channel=\"a\" start=\"20270415200000 +0900\" stop=\"20270415210000 +0900\">"
            "<title lang=\"ja\">ニュース</title><desc>x &amp; y &lt;z&gt; &quot;q&quot; &apos;</desc>"
            "</programme>"),
         true},
        {"single quotes and blanks",
         tv("<programme  channel = 'a'\tstart='2027' stop=\"x\" ><title>t</title></programme>"), true},
        {"attribute blanks normalised", tv("<channel id=\"a\tb\r\nc\nd&#10;e\"/>"), true},
        {"character references",
         tv("<programme channel=\"a\"><title>&#x41;&#66;&#x1F21E;&#x3042;</title></programme>"), true},
        {"CDATA, comment, PI in text",
         tv("<programme channel=\"a\"><title>a<![CDATA[<b>&amp;]]>c<!-- x -->d<?pi z?>e</title></programme>"),
         true},
        {"DOCTYPE inside the content",
         tv("<channel id=\"a\"><display-name>x<!DOCTYPE tv SYSTEM \"en\">y</display-name></channel>"), true},
        {"nested desc markup",
         tv("<programme channel=\"a\"><desc>one <b>two <i>three</i></b> four</desc></programme>"), true},
        {"line ends in text",
         QByteArray("<tv><programme channel=\"a\"><desc>a\r\nb\rc\nd</desc></programme></tv>"), true},
        {"CR in CDATA",
         QByteArray("<tv><programme channel=\"a\"><desc><![CDATA[a\r\nb\rc]]></desc></programme></tv>"),
         true},
        {"empty elements",
         tv("<programme channel=\"a\"/><channel id=\"b\"/><programme channel=\"b\"><title/></programme>"),
         true},
        {"empty root", QByteArray("<tv/>"), true},
        {"BOM", QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\"?><tv>") + kChannel + "</tv>", true},
        {"no declaration", QByteArray("<tv>") + kChannel + "</tv>", true},
        {"comments and PIs around",
         QByteArray("<!-- a --><?xml-stylesheet href=\"x\"?><tv></tv><!-- b -->\n<?c?>"), true},
        {"languages",
         tv("<programme channel=\"a\"><title lang=\"en\">News</title><title>ニュース</title><title "
            "lang=\"JA-jp\">報道</title></programme>"),
         true},
        {"seqno and lines",
         tv("<programme channel=\"a\"><episode-num system=\"plumora-seqno\">20270415.000001</episode-num>"
            "<episode-num system='plumora-seqno'>20270416.000002</episode-num>"
            "<episode-num system=\"plumora-line\">20270415.000001\t2027/04/15 21:00\tt\td</episode-num>"
            "<episode-num system=\"xmltv_ns\">1.2.</episode-num></programme>"),
         true},
        {"CJK names", tv("<programme channel=\"a\"><題名>x</題名><title>t</title></programme>"), true},
        {"unknown elements skipped",
         tv("<foo><programme channel=\"z\"/></foo><programme channel=\"a\"><y a=\"1\"/></programme>"), true},
        {"namespaces",
         QByteArray(
             "<tv xmlns:x=\"u\" xmlns=\"d\"><x:channel id=\"a\" x:id=\"b\" xml:lang=\"c\"/>"
             "<programme xmlns:y=\"u\" channel=\"a\"><y:title lang=\"ja\">t</y:title></programme></tv>"),
         true},
        {"undeclared entity in attribute, external DTD", tv("<channel id=\"a&nbsp;b&#65;\"/>"), true},
        {"undeclared entity in attribute, standalone",
         "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE tv SYSTEM \"x\"><tv><channel "
         "id=\"&nbsp;\"/></tv>",
         true},
        {"U+FEFF leading a text",
         tv("<channel id=\"\xEF\xBB\xBF"
            "a\"><display-name>\xEF\xBB\xBF"
            "b</display-name></channel>"),
         true},
        {"surrogate at the cut",
         QByteArray("<tv><programme channel=\"a\"><desc>") + QByteArray(8191, 'a') +
             "\xF0\x9F\x88\x9E"
             "b</desc></programme></tv>",
         true},
        {"long text",
         QByteArray("<tv><programme channel=\"a\"><desc>") + QByteArray(20000, 'x') + "&amp;" +
             QByteArray(20000, 'y') + "</desc></programme></tv>",
         true},
        // Refused alike
        {"undeclared entity", tv("<programme channel=\"a\"><title>&nbsp;</title></programme>"), true},
        {"undeclared entity, no DTD",
         QByteArray("<tv><programme channel=\"a\"><title>&nbsp;</title></programme></tv>"), true},
        {"undeclared entity in attribute, no DTD", "<tv><programme channel=\"&nbsp;\"/></tv>", true},
        {"undeclared prefix", tv("<programme channel=\"a\"><x:title/></programme>"), true},
        {"undeclared attribute prefix", tv("<channel x:id=\"a\"/>"), true},
        {"prefix out of scope", tv("<channel xmlns:x=\"u\"/><x:q/>"), true},
        {"two colons", tv("<a:b:c xmlns:a=\"u\"/>"), true},
        {"empty namespace", tv("<channel xmlns:x=\"\"/>"), true},
        {"xml namespace misbound", tv("<channel xmlns:x=\"http://www.w3.org/XML/1998/namespace\"/>"), true},
        {"xmlns prefix", tv("<xmlns:q/>"), true},
        {"same attribute by namespace", tv("<channel xmlns:x=\"u\" xmlns:y=\"u\" x:a=\"1\" y:a=\"2\"/>"),
         true},
        {"PI target with colon", tv("<?a:b x?>"), true},
        {"PI target then ?", tv("<?a?b?>"), true},
        {"PI without data", tv("<?a?>"), true},
        // The full parser reads an attribute's name up to its end marks and checks it no further,
        // but checks an element's name, beyond ASCII with its own tables.
        {"odd attribute names",
         tv("<channel id=\"a\" $b=\"1\" b$@\x01\x7F"
            "=\"2\" b\xE3\x80\x80=\"3\" ~=\"4\"/>"),
         true},
        {"NUL in an attribute name", QByteArray("<tv><channel id=\"a\" b\0c=\"1\"/></tv>", 33), true},
        {"attribute name from ^", tv("<channel id=\"a\" ^b=\"1\" ^=\"2\"/>"), true},
        {"attribute name from a NUL", QByteArray("<tv><channel \0id=\"a\"/></tv>", 26), true},
        {"attribute name from a digit", tv("<channel 1b=\"1\"/>"), true},
        {"attribute name with !", tv("<channel b!c=\"1\"/>"), true},
        {"element name beyond ASCII", tv("<programme channel=\"a\"><é·x/><日本/></programme>"), true},
        {"element name with a new name character",
         tv("<programme channel=\"a\"><b\xE2\x80\x8C/></programme>"), true},
        {"element name with an ideographic blank",
         tv("<b\xE3\x80\x80"
            "c/>"),
         true},
        {"element name with $", tv("<b$c/>"), true},
        {"bad character reference", tv("<programme channel=\"a\"><title>&#0;</title></programme>"), true},
        {"surrogate reference", tv("<programme channel=\"a\"><title>&#xD800;</title></programme>"), true},
        {"reference without ;", tv("<programme channel=\"a\"><title>&amp x</title></programme>"), true},
        {"lone ampersand", tv("<programme channel=\"a\"><title>a & b</title></programme>"), true},
        {"< in attribute", tv("<programme channel=\"a<b\"/>"), true},
        {"duplicate attribute", tv("<programme channel=\"a\" channel=\"b\"/>"), true},
        {"no blank between attributes", tv("<programme channel=\"a\"start=\"b\"/>"), true},
        {"unquoted attribute", tv("<programme channel=a/>"), true},
        {"mismatched end", tv("<programme channel=\"a\"><title>t</titel></programme>"), true},
        {"]]> in text", tv("<programme channel=\"a\"><title>a]]>b</title></programme>"), true},
        {"-- in comment", tv("<!-- a -- b -->"), true},
        {"xml PI in body", tv("<?xml version=\"1.0\"?>"), true},
        {"control character",
         tv("<programme channel=\"a\"><title>a\x01"
            "b</title></programme>"),
         true},
        {"broken UTF-8", tv("<programme channel=\"a\"><title>a\xC3(b</title></programme>"), true},
        {"overlong UTF-8", tv("<programme channel=\"a\"><title>a\xC0\xAF</title></programme>"), true},
        {"UTF-8 surrogate", tv("<programme channel=\"a\"><title>\xED\xA0\x80</title></programme>"), true},
        {"U+FFFE", tv("<programme channel=\"a\"><title>\xEF\xBF\xBE</title></programme>"), true},
        {"text after root", QByteArray("<tv></tv>x"), true},
        {"element after root", QByteArray("<tv></tv><tv/>"), true},
        {"truncated in a tag", tv("<programme channel=\"a\"><title>t</title></programme>").left(90), true},
        {"truncated in text", QByteArray("<tv><programme channel=\"a\"><title>abc"), true},
        {"truncated mid character", QByteArray("<tv><programme channel=\"a\"><title>\xE3\x81"), true},
        {"a character cut by the end after the root", QByteArray("<tv></tv>\n\xE7"), true},
        {"a character cut by the end in the root", QByteArray("<tv>\xE7\x80"), true},
        {"unclosed root", QByteArray("<tv>"), true},
        {"nesting at the limit",
         QByteArray("<tv>") + QByteArray("<a>").repeated(63) + QByteArray("</a>").repeated(63) + "</tv>",
         true},
        {"nesting one past the limit",
         QByteArray("<tv>") + QByteArray("<a>").repeated(64) + QByteArray("</a>").repeated(64) + "</tv>",
         true},
        {"deep nesting",
         QByteArray("<tv>") + QByteArray("<a>").repeated(70) + QByteArray("</a>").repeated(70) + "</tv>",
         true},
        {"CDATA after root", QByteArray("<tv/><![CDATA[x]]>"), true},
        {"stray <!", tv("<!ELEMENT x ANY>"), true},
        // The full parser's documents
        {"not XML", "Plain text", false},
        {"empty", "", false},
        {"HTML", "<html></html>", false},
        {"internal DTD subset", "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY a \"x\">]><tv>&a;</tv>",
         false},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv><channel id=\"\xE9\"/></tv>", false},
        {"UTF-16", QByteArray("\xFF\xFE<\0t\0v\0/\0>\0", 12), false},
        {"version 1.1", "<?xml version=\"1.1\"?><tv/>", false},
        {"bad root start tag", "<tv a=b></tv>", false},
        {"markup in the DTD's address", "<!DOCTYPE tv SYSTEM \"a<b\"><tv/>", false},
    };
    for (const Case& c : cases) {
        // agree reports differences in content itself; this line adds only the check of the route.
        // If a change to the reader moves a document from one route to the other, the items can
        // still be right and this fails.
        EXPECT_EQ(agree(c.bytes, c.name), c.fast) << c.name;
    }
}

TEST(XmltvReaderRoutes, GeneratedDocumentsReadAlikeOnBothRoutes) {
    // The fixed seed makes the same documents in each run, so the number in a failing label leads
    // back to the same document. One more draw, or one more piece in the list, changes all that
    // comes after it.
    QRandomGenerator rng(26);
    // The pieces are legal in element content when taken alone, markup included, but not in any
    // order: "]", "]" and ">" in a row make "]]>", which XML does not allow in text. So a whole
    // generated document may also be refused, and the test asks only that both routes do the same.
    const QStringList pieces{QStringLiteral("ニュース"),
                             QStringLiteral("天気🈞"),
                             QStringLiteral("&amp;"),
                             QStringLiteral("&lt;b&gt;"),
                             QStringLiteral("&#x1F131;"),
                             QStringLiteral("<b>太字</b>"),
                             QStringLiteral("<![CDATA[<i>]]>"),
                             QStringLiteral("<!-- c -->"),
                             QStringLiteral("\r\n"),
                             QStringLiteral("\t"),
                             QStringLiteral("\""),
                             QStringLiteral("'"),
                             QStringLiteral("]"),
                             QStringLiteral(">"),
                             QStringLiteral("漢字かなカナ"),
                             QStringLiteral("ｶﾀｶﾅ"),
                             QStringLiteral("x"),
                             QStringLiteral(" ")};
    // Joins n pieces drawn with repetition; n = 0 gives an empty string. The generator is captured
    // by reference, so each call moves the one sequence on.
    auto text = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += pieces[rng.bounded(pieces.size())];
        return s;
    };
    // 60 documents, each checked whole, cut and broken, make 180 calls of agree and 540 readings.
    for (int d = 0; d < 60; ++d) {
        QString body;
        // Declares c0, c1 and c2. Names are drawn with markup and line ends like other text, and
        // their language is ja or en by chance.
        for (int c = 0; c < 3; ++c)
            body +=
                QStringLiteral("<channel id=\"c%1\"><display-name lang=\"%2\">%3</display-name></channel>\n")
                    .arg(c)
                    .arg(rng.bounded(2) ? QStringLiteral("ja") : QStringLiteral("en"))
                    .arg(text(3));
        for (int p = 0; p < 40; ++p) {
            // The channel number goes up to 3, so some programmes name a channel that was not
            // declared. The two hours are drawn from 10 to 23 independently, so a programme may
            // stop before it starts; only the agreement of the routes counts.
            body +=
                QStringLiteral(
                    "<programme channel='c%1' start=\"2027041%2%3000 +0900\" stop=\"20270415%40000 +0900\">")
                    .arg(rng.bounded(4))
                    .arg(rng.bounded(10))
                    .arg(rng.bounded(10, 24))
                    .arg(rng.bounded(10, 24));
            // The upper bound is exclusive, so a title has 1 to 5 pieces.
            body += QStringLiteral("<title>%1</title>").arg(text(rng.bounded(1, 6)));
            // About half of the programmes have no sub-title, so the item strings also cover an
            // absent field.
            if (rng.bounded(2)) body += QStringLiteral("<sub-title lang=\"ja\">%1</sub-title>").arg(text(2));
            // The inner draw picks the size class first: about half of the descriptions have 0 to
            // 29 pieces, the others up to 2999. The long ones run over many kilobytes, so tokens
            // also fall across refills when the reader gets its bytes from the plain buffer.
            body += QStringLiteral("<desc>%1</desc>").arg(text(rng.bounded(0, rng.bounded(2) ? 30 : 3000)));
            body += QStringLiteral("</programme>\n");
        }
        // toUtf8 has to match the encoding named in the declaration, as the text is mostly beyond
        // ASCII.
        QByteArray bytes =
            QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tv>") + body.toUtf8() + "</tv>\n";
        // The returned route is ignored here and below: a cut or a replaced byte near the start
        // can turn the document into one for the full parser, and that is no failure.
        agree(bytes, "generated " + std::to_string(d));
        // The same document cut somewhere, and with one byte broken.
        agree(bytes.left(rng.bounded(static_cast<int>(bytes.size()))), "cut " + std::to_string(d));
        // Works on a copy, so the whole document stays as it was for the size taken on the next
        // line.
        QByteArray broken = bytes;
        // bounded(size) gives 0 to size - 1, so the index is inside the array. The new value can
        // be any byte: within a Japanese character it often breaks the UTF-8, in a tag it may
        // change a name or a quote, and now and then it equals the old byte and changes nothing.
        broken[rng.bounded(static_cast<int>(bytes.size()))] = static_cast<char>(rng.bounded(256));
        agree(broken, "broken " + std::to_string(d));
    }
}

// A streaming reader of XMLTV documents: one channel or one programme at a
// time, so that memory stays flat however long the document is. Entities are
// never expanded (a document that declares any is refused), no DTD is loaded,
// and every text is cut at a fixed length.
#pragma once

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <memory>
#include <string>

class QIODevice;
class XmltvPull;

struct XmltvChannel {
    QString id;
    QString name; // the display name, a Japanese one preferred
};

struct XmltvProgramme {
    QString channel;
    QString start; // as the document has them ("20260415213000 +0900")
    QString stop;  // empty when the programme has none
    QString title; // each in the preferred language
    QString subTitle;
    QString desc;
    QString seqNo; // episode-num of the system "plumora-seqno": listing day and running number of an export
    // Further "plumora-seqno" tags: more lines of an export's day files that this programme stands for.
    QStringList moreSeqNos;
    // episode-num of the system "plumora-line": "<tag>\t<end>\t<title>\t<detail>", the line of that
    // tag where it differs from the programme's (the end as the day file has it).
    QStringList lines;
    // On the fast route with XmltvReader::setUtf8Texts: the title, sub-title and description as
    // the document's UTF-8 (kTitle, kSubTitle, kDesc), each where its flag is set, its QString
    // then left empty. A text cut at kMaxText stays a QString.
    enum { kTitle, kSubTitle, kDesc };
    std::string utf8[3];
    bool isUtf8[3] = {false, false, false};
    // The same for the channel, start and stop, as the document has them (empty when absent).
    bool timesUtf8 = false;
    std::string channelUtf8, startUtf8, stopUtf8;
};

class XmltvReader {
public:
    enum class Item { Channel, Programme, End, Error };
    static constexpr qsizetype kMaxText = 8192; // characters kept of one element's text
    // XMLTV nests a handful of levels; the parser holds every open element, so a document
    // nested deeper would only grow memory.
    static constexpr int kMaxDepth = 64;
    static constexpr const char* kSeqNoSystem = "plumora-seqno";
    static constexpr const char* kLineSystem = "plumora-line";

    // Fast reads UTF-8 documents with a reader of our own and hands any other (another
    // encoding, an internal DTD subset, a prolog it does not know) to QXmlStreamReader before
    // the first item; Stream always takes QXmlStreamReader. Both give the same items and refusals.
    enum class Route { Fast, Stream };
    explicit XmltvReader(QIODevice* device, Route route = Route::Fast);
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    // Reads on to the next complete channel or programme, the end of the document, or an error.
    Item next();
    const XmltvChannel& channel() const { return m_channel; }
    const XmltvProgramme& programme() const { return m_programme; }
    // Why the document was refused ("line 3: ...").
    QString errorText() const { return m_error; }
    // Programme texts kept as UTF-8 where the fast route can (XmltvProgramme::utf8): a caller
    // that converts them further saves the UTF-16 step.
    void setUtf8Texts(bool on) { m_utf8Texts = on; }
    // Whether QXmlStreamReader reads the document (known once next() has been called).
    bool onStreamRoute() const { return !m_pull; }

private:
    friend class XmltvPull;
    // Takes the document over to QXmlStreamReader: the bytes read so far first, then the rest.
    void toStream(QByteArray head);
    Item fail(const QString& why);
    // The next token, with the nesting depth kept and held to kMaxDepth.
    QXmlStreamReader::TokenType read();
    bool readChannel();
    bool readProgramme();
    // The text of the current element and its descendants, cut at kMaxText; false on an error.
    bool readText(QString& out);
    bool skipElement();
    // To the end of the current element; its text (cut at kMaxText) into text when given.
    bool walkElement(QString* text);

    QIODevice* m_device;
    std::unique_ptr<XmltvPull> m_pull;
    std::unique_ptr<QIODevice> m_headed; // the bytes the fast reader took, then the device
    QXmlStreamReader m_xml;
    XmltvChannel m_channel;
    XmltvProgramme m_programme;
    QString m_error;
    bool m_inTv = false;
    bool m_failed = false;
    bool m_utf8Texts = false;
    int m_depth = 0;
};

// Of several texts of one element kind, the one to keep: lang "ja" first, then
// one without lang that holds Japanese script, then the first.
class XmltvLanguagePick {
public:
    void offer(const QString& lang, const QString& text);
    const QString& text() const { return m_text; }
    int rank() const { return m_rank; } // -1 before the first offer
    void clear();

private:
    QString m_text;
    int m_rank = -1;
};

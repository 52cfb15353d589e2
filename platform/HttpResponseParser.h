// The byte level of an HTTP/1.1 response as the listing server sends it:
// interim answers, the status line and headers, the framing of the body
// (length, chunks, to the end of the connection) and a cap on what the body
// may hold. No connection here: bytes go in as they arrive, steps come out.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <utility>

class HttpResponseParser {
public:
    // Longest head (status line, headers, blank line) and longest chunk-size
    // or trailer line taken; anything longer is no answer of a listing server.
    static constexpr qsizetype kMaxHead = 64 * 1024;

    enum class Step {
        NeedMore, // nothing more to be had from the bytes so far
        Head,     // the final head is in: head() holds it
        Body,     // body bytes (the view handed back)
        Complete, // the response has ended
        Failed,   // error() says why; no step follows
    };
    enum class Error { None, HeadTooLong, MalformedHead, MalformedChunks, BodyTooLarge };
    enum class Framing { None, Length, Chunked, UntilClose };

    struct Head {
        QByteArray version;
        int code = 0;
        QByteArray reason;
        QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case, values trimmed
        Framing framing = Framing::None;
        qint64 contentLength = -1;
        bool keepAlive = false;
        // The value of the last header of that (lower-case) name, or empty.
        QByteArray value(const QByteArray& name) const;
    };

    explicit HttpResponseParser(qint64 bodyLimit = 8 * 1024 * 1024) : m_bodyLimit(bodyLimit) {}

    // Ready for a new response with that many body bytes allowed.
    void reset(qint64 bodyLimit);
    // Lifts or sets the cap for the rest of the body (a body that is thrown away need not be held to it).
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }

    void feed(QByteArrayView bytes);
    // The same; a read handed over whole is taken without a copy when nothing is held.
    void feed(const QByteArray& bytes);
    // The next step the bytes fed so far allow; a Body step's view stays valid until the next feed().
    Step next(QByteArrayView* body = nullptr);
    // The connection has ended: true when that completes the response (a body
    // that runs to the end of the connection), then next() gives Complete.
    bool endOfInput();

    const Head& head() const { return m_head; }
    Error error() const { return m_error; }
    QString errorText() const;
    qint64 bodyBytes() const { return m_bodyCount; }
    // Bytes held that no step has taken yet.
    qsizetype bufferedBytes() const { return available(); }
    // Bytes arrived after the end of the response (something unasked).
    bool hasExcess() const { return m_excess; }

private:
    enum class Phase { Head, Body, Complete, Failed };
    enum class ChunkPart { Size, Data, DataEnd, Trailer };

    bool makeRoom(qsizetype incoming);
    Step fail(Error e);
    Step complete();
    Step parseHead();
    bool takeHead(const QByteArray& text);
    Step parseBody(QByteArrayView* body);
    Step parseChunked(QByteArrayView* body);
    Step takeBody(QByteArrayView* body);
    qsizetype available() const { return m_in.size() - m_pos; }

    QByteArray m_in;
    qsizetype m_pos = 0;  // start of what is not yet parsed
    qsizetype m_scan = 0; // where the search for the end of the head or line goes on
    Phase m_phase = Phase::Head;
    ChunkPart m_chunkPart = ChunkPart::Size;
    Head m_head;
    Error m_error = Error::None;
    qint64 m_left = 0; // body bytes (or bytes of the current chunk) still to come
    qint64 m_bodyLimit;
    qint64 m_bodyCount = 0;
    bool m_ended = false; // the connection has ended
    bool m_excess = false;
};

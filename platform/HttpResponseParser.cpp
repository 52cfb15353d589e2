/*
 * Turns the bytes of an HTTP response into steps: feed() appends to m_in, and next() is called
 * until it returns NeedMore, Complete or Failed. m_phase goes from Head to Body to Complete, or to
 * Failed, and only reset() takes it back. takeHead() chooses the framing, which decides how
 * parseBody() finds the end. m_pos marks what has been consumed and m_scan how far a terminator
 * search has got; consumed bytes stay in m_in until makeRoom(), complete(), fail() or reset()
 * drops them.
 */
#include "platform/HttpResponseParser.h"

#include <algorithm>

namespace {

bool hasToken(const QByteArray& value, const char* token) {
    return value.toLower().contains(token);
}

// How many of the last bytes of `tail` begin "\r\n\r\n" (a terminator that may still complete).
qsizetype partialTerminator(QByteArrayView tail) {
    // Longest match first: a tail of "\r\n\r" gives 3, though its last byte alone would match with
    // 1.
    for (qsizetype k = std::min<qsizetype>(3, tail.size()); k > 0; --k)
        if (tail.last(k) == QByteArrayView("\r\n\r\n", k)) return k;
    return 0;
}

} // namespace

QByteArray HttpResponseParser::Head::value(const QByteArray& name) const {
    for (auto it = headers.crbegin(); it != headers.crend(); ++it)
        if (it->first == name) return it->second;
    return {};
}

void HttpResponseParser::reset(qint64 bodyLimit) {
    m_in.clear();
    m_pos = m_scan = 0;
    m_phase = Phase::Head;
    m_chunkPart = ChunkPart::Size;
    m_head = Head();
    m_error = Error::None;
    m_left = 0;
    m_bodyLimit = bodyLimit;
    m_bodyCount = 0;
    m_ended = false;
    m_excess = false;
}

// Whether bytes are to be held; drops what has been parsed before they are.
bool HttpResponseParser::makeRoom(qsizetype incoming) {
    if (incoming == 0 || m_phase == Phase::Failed) return false;
    if (m_phase == Phase::Complete) {
        // Late bytes are noted but not stored, so the owner can tell from hasExcess() that the
        // connection is out of step.
        m_excess = true;
        return false;
    }
    // The offsets move with the data: with m_pos 100 and m_scan 150, the search goes on at 50 of
    // the shortened buffer.
    if (m_pos > 0) {
        m_in.remove(0, m_pos);
        m_scan = std::max<qsizetype>(0, m_scan - m_pos);
        m_pos = 0;
    }
    return true;
}

void HttpResponseParser::feed(QByteArrayView bytes) {
    if (makeRoom(bytes.size())) m_in.append(bytes);
}

void HttpResponseParser::feed(const QByteArray& bytes) {
    if (makeRoom(bytes.size())) m_in.append(bytes);
}

bool HttpResponseParser::endOfInput() {
    m_ended = true;
    // Only a body framed by the close can end this way. Bytes still held come out of next() as
    // Body steps before Complete.
    return m_phase == Phase::Body && m_head.framing == Framing::UntilClose;
}

HttpResponseParser::Step HttpResponseParser::next(QByteArrayView* body) {
    switch (m_phase) {
    case Phase::Head:
        return parseHead();
    case Phase::Body:
        return parseBody(body);
    case Phase::Complete:
        return Step::Complete;
    case Phase::Failed:
        break;
    }
    return Step::Failed;
}

QString HttpResponseParser::errorText() const {
    switch (m_error) {
    case Error::None:
        break;
    case Error::HeadTooLong:
        return QStringLiteral("Response header too long");
    case Error::MalformedHead:
        return QStringLiteral("Malformed response from the server");
    case Error::MalformedChunks:
        return QStringLiteral("Malformed chunked body from the server");
    case Error::BodyTooLarge:
        return QStringLiteral("Body cut off after %1 bytes").arg(m_bodyLimit);
    }
    return {};
}

HttpResponseParser::Step HttpResponseParser::fail(Error e) {
    // The phase stays Failed until reset(), so further next() calls return Failed and feed() takes
    // nothing.
    m_error = e;
    m_phase = Phase::Failed;
    m_in.clear();
    m_pos = m_scan = 0;
    return Step::Failed;
}

HttpResponseParser::Step HttpResponseParser::complete() {
    m_phase = Phase::Complete;
    // What follows a complete response unasked would be taken for the next one's.
    if (available() > 0) m_excess = true;
    m_in.clear();
    m_pos = m_scan = 0;
    return Step::Complete;
}

HttpResponseParser::Step HttpResponseParser::parseHead() {
    for (;;) {
        // Blank lines before a status line are skipped, so they neither end an empty head nor
        // count towards its length.
        while (available() >= 2 && m_in[m_pos] == '\r' && m_in[m_pos + 1] == '\n')
            m_pos += 2;
        // Search on where the last feed left off, never twice over the same bytes.
        const qsizetype end = m_in.indexOf("\r\n\r\n", std::max(m_pos, m_scan - 3));
        if (end < 0) {
            m_scan = m_in.size();
            // The shortest head the bytes so far can still become: the verdict
            // must not depend on how the bytes were cut into reads.
            const QByteArrayView tail(m_in.constData() + m_pos, available());
            // A head ending in "\r\n\r" needs one byte more: 65535 bytes held count as 65536 and
            // pass, while 65533 without any part of the terminator count as 65537 and fail.
            if (available() + 4 - partialTerminator(tail) > kMaxHead) return fail(Error::HeadTooLong);
            return Step::NeedMore;
        }
        if (end + 4 - m_pos > kMaxHead) return fail(Error::HeadTooLong);
        const QByteArray text = m_in.mid(m_pos, end - m_pos);
        m_pos = m_scan = end + 4;
        if (!takeHead(text)) return fail(Error::MalformedHead);
        if (m_head.code < 200) continue; // an interim answer; the real one follows
        m_phase = Phase::Body;
        return Step::Head;
    }
}

bool HttpResponseParser::takeHead(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const qsizetype sp = statusLine.indexOf(' ');
    bool ok = false;
    // In "HTTP/1.1 200 OK" sp is 8: the code is read at 9 and the reason from 13, past the space
    // after the code.
    const int code = sp > 0 ? statusLine.mid(sp + 1, 3).toInt(&ok) : 0;
    if (!statusLine.startsWith("HTTP/") || !ok || code < 100 || code > 999) return false;
    m_head = Head();
    m_head.code = code;
    if (code < 200) return true;

    m_head.version = statusLine.left(sp);
    m_head.reason = statusLine.mid(sp + 5).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // A folded line continues the header before it; it is never a header of its own.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            const QByteArray more = line.trimmed();
            if (!m_head.headers.isEmpty() && !more.isEmpty()) {
                QByteArray& value = m_head.headers.last().second;
                value += value.isEmpty() ? more : ' ' + more;
            }
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        m_head.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }

    bool chunked = false;
    QByteArray connection;
    for (const auto& [name, value] : std::as_const(m_head.headers)) {
        if (name == "content-length") {
            m_head.contentLength = value.toLongLong(&ok);
            // A length that is negative or no number fails the whole head, even if chunked framing
            // would be chosen below.
            if (!ok || m_head.contentLength < 0) return false;
        } else if (name == "transfer-encoding") {
            chunked = hasToken(value, "chunked");
        } else if (name == "connection" || name == "proxy-connection") {
            connection += value + ',';
        }
    }
    // HTTP/1.1 keeps the connection unless told to close; any other version has to ask for
    // keep-alive.
    m_head.keepAlive =
        m_head.version == "HTTP/1.1" ? !hasToken(connection, "close") : hasToken(connection, "keep-alive");
    // The order matters: 204 and 304 have no body whatever their headers say, and chunked framing
    // overrides a Content-Length.
    if (code == 204 || code == 304) {
        m_head.framing = Framing::None;
    } else if (chunked) {
        m_head.framing = Framing::Chunked;
    } else if (m_head.contentLength >= 0) {
        m_head.framing = Framing::Length;
        m_left = m_head.contentLength;
    } else {
        m_head.framing = Framing::UntilClose;
        m_head.keepAlive = false;
    }
    m_chunkPart = ChunkPart::Size;
    return true;
}

HttpResponseParser::Step HttpResponseParser::parseBody(QByteArrayView* body) {
    switch (m_head.framing) {
    case Framing::None:
        break;
    case Framing::Length:
        if (m_left == 0) break;
        return takeBody(body);
    case Framing::UntilClose:
        // An empty buffer alone is not the end; until endOfInput() has been called, takeBody()
        // answers NeedMore.
        if (available() == 0 && m_ended) break;
        return takeBody(body);
    case Framing::Chunked:
        return parseChunked(body);
    }
    return complete();
}

HttpResponseParser::Step HttpResponseParser::parseChunked(QByteArrayView* body) {
    for (;;) {
        if (m_chunkPart == ChunkPart::Data) return takeBody(body);
        if (m_chunkPart == ChunkPart::DataEnd) {
            if (available() < 2) return Step::NeedMore;
            if (m_in[m_pos] != '\r' || m_in[m_pos + 1] != '\n') return fail(Error::MalformedChunks);
            m_pos += 2;
            m_chunkPart = ChunkPart::Size;
            continue;
        }
        // One byte back, as the last search may have stopped between "\r" and "\n". takeBody()
        // leaves m_scan behind, so after chunk data m_pos is the larger and the search starts
        // there.
        const qsizetype eol = m_in.indexOf("\r\n", std::max(m_pos, m_scan - 1));
        if (eol < 0) {
            m_scan = m_in.size();
            // A final "\r" may be half of the line end, which does not count towards the limit.
            const bool crLast = available() > 0 && m_in.back() == '\r';
            if (available() - (crLast ? 1 : 0) > kMaxHead) return fail(Error::MalformedChunks);
            return Step::NeedMore;
        }
        if (eol - m_pos > kMaxHead) return fail(Error::MalformedChunks);
        const QByteArray line = m_in.mid(m_pos, eol - m_pos);
        m_pos = m_scan = eol + 2;
        if (m_chunkPart == ChunkPart::Trailer) {
            if (line.isEmpty()) return complete();
            continue;
        }
        const qsizetype semi = line.indexOf(';');
        bool ok = false;
        // The size is hexadecimal and any extension is cut off: "1A;x=1" gives 26 bytes.
        const qint64 size = (semi < 0 ? line : line.left(semi)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return fail(Error::MalformedChunks);
        if (size == 0) {
            m_chunkPart = ChunkPart::Trailer;
        } else {
            m_left = size;
            m_chunkPart = ChunkPart::Data;
        }
    }
}

// Hands out what has arrived of the current stretch of body, within the cap.
HttpResponseParser::Step HttpResponseParser::takeBody(QByteArrayView* body) {
    const bool toClose = m_head.framing == Framing::UntilClose;
    qint64 n = toClose ? available() : std::min<qint64>(m_left, available());
    if (n == 0) return Step::NeedMore;
    // With a limit of 10 and 8 bytes delivered, 5 more give a Body step of 2, and the next call
    // fails with BodyTooLarge. A body of exactly the limit passes, since failing takes a byte
    // beyond it.
    if (n > m_bodyLimit - m_bodyCount) {
        n = m_bodyLimit - m_bodyCount;
        if (n <= 0) return fail(Error::BodyTooLarge);
    }
    // The view points into m_in, which complete() and fail() clear, so it has to be used before
    // next() is called again.
    if (body) *body = QByteArrayView(m_in.constData() + m_pos, n);
    m_pos += static_cast<qsizetype>(n);
    m_bodyCount += n;
    if (!toClose) {
        m_left -= n;
        if (m_left == 0 && m_head.framing == Framing::Chunked) m_chunkPart = ChunkPart::DataEnd;
    }
    return Step::Body;
}

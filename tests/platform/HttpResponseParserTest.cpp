// The response parser alone: what a response comes to, read at once or cut
// into reads anywhere, and the answers it refuses.
#include "platform/HttpResponseParser.h"

#include <gtest/gtest.h>

namespace {

using P = HttpResponseParser;

// Runs raw response bytes through a new parser per run and compares what came out. parse() feeds
// the bytes in slices, drains the parser after each one, then ends the input and drains a last
// time; Parsed gathers what those drains saw. The tables pair raw bytes with the expected outcome
// and repeat each case at several read sizes, so a result that depends on where a read ends shows
// up. withLength() and chunked() wrap the same body in different framings.
struct Parsed {
    int heads = 0;
    int code = 0;
    QByteArray reason;
    P::Head head;
    QByteArray body;
    P::Step end = P::Step::NeedMore;
    P::Error error = P::Error::None;
    bool excess = false;
};

// Keeps asking until the parser returns something other than Head or Body, since one read can hold
// a head and several pieces of body. The body view is copied at once, before the next call to the
// parser. Each drain overwrites end and error, so the last one decides what the test sees.
void drain(P& p, Parsed& out) {
    for (;;) {
        QByteArrayView body;
        const P::Step s = p.next(&body);
        if (s == P::Step::Head) {
            ++out.heads;
            out.head = p.head();
            out.code = p.head().code;
            out.reason = p.head().reason;
        } else if (s == P::Step::Body) {
            out.body.append(body);
        } else {
            out.end = s;
            out.error = p.error();
            return;
        }
    }
}

// Feeds `raw` in reads of `step` bytes (all at once for 0), then ends the connection.
Parsed parse(const QByteArray& raw, qsizetype step = 0, qint64 limit = 8 * 1024 * 1024) {
    P p(limit);
    Parsed out;
    // A step of 0 becomes one read of the whole input.
    const qsizetype n = step > 0 ? step : std::max<qsizetype>(1, raw.size());
    for (qsizetype at = 0; at < raw.size(); at += n) {
        // The last slice is cut to what is left, as sliced() must stay within the array: 10 bytes
        // in steps of 7 are read as 7 and 3.
        p.feed(QByteArrayView(raw).sliced(at, std::min(n, raw.size() - at)));
        drain(p, out);
    }
    // A body without a length or chunks is complete only once the connection ends, so a last drain
    // has to follow this call.
    p.endOfInput();
    drain(p, out);
    out.excess = p.hasExcess();
    return out;
}

// 713 bytes: long enough for the two chunks of chunked() and for the 500-byte cap used further
// down.
const QByteArray kPage = "<HTML>" + QByteArray(700, 'p') + "</HTML>";

// The status comes without its line end, while each line in extra must bring its own CRLF; the
// bare CRLF after extra closes the head.
QByteArray withLength(const QByteArray& status, const QByteArray& body, const QByteArray& extra = {}) {
    return status + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// Makes two chunks, then the zero chunk and a trailer. For kPage the sizes are 64 and 265 in hex,
// that is 100 and 613 bytes. The body must be longer than 100 bytes: at exactly 100 the second
// size would be 0 and end the body early. The extension and the trailer must leave no trace in the
// body.
QByteArray chunked(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(100, 16) +
           ";ext=1\r\n" + body.left(100) + "\r\n" + QByteArray::number(body.size() - 100, 16) + "\r\n" +
           body.mid(100) + "\r\n0\r\nX-Trailer: t\r\n\r\n";
}

} // namespace

TEST(HttpResponseParser, GivesTheSameResponseHoweverTheBytesAreCutIntoReads) {
    const struct {
        const char* name;
        QByteArray raw;
        int code;
        QByteArray reason;
        QByteArray body;
        // The 304 case expects None although its head declares 50 bytes: the status rules out a
        // body, and waiting for one would never complete.
        P::Framing framing;
        // HTTP/1.1 stays open unless the head says close; HTTP/1.0 closes unless it says
        // Keep-Alive.
        bool keepAlive;
    } cases[] = {
        {"length", withLength("HTTP/1.1 200 OK", kPage), 200, "OK", kPage, P::Framing::Length, true},
        {"chunked", chunked(kPage), 200, "OK", kPage, P::Framing::Chunked, true},
        {"interim answers first",
         "\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" +
             withLength("HTTP/1.1 200 OK", kPage),
         200, "OK", kPage, P::Framing::Length, true},
        {"error with a reason", withLength("HTTP/1.1 404 Not Found", "gone"), 404, "Not Found", "gone",
         P::Framing::Length, true},
        {"no reason phrase", withLength("HTTP/1.1 503", "busy"), 503, "", "busy", P::Framing::Length, true},
        {"to the end of the connection", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + kPage, 200,
         "OK", kPage, P::Framing::UntilClose, false},
        {"HTTP/1.0 kept alive", withLength("HTTP/1.0 200 OK", kPage, "Connection: Keep-Alive\r\n"), 200, "OK",
         kPage, P::Framing::Length, true},
        {"closed on request", withLength("HTTP/1.1 200 OK", kPage, "Connection: close\r\n"), 200, "OK", kPage,
         P::Framing::Length, false},
        {"no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", 304, "Not Modified", "",
         P::Framing::None, true},
    };
    for (const auto& c : cases) {
        for (qsizetype step : {0, 1, 2, 3, 7, 64}) {
            const Parsed r = parse(c.raw, step);
            const std::string what = std::string(c.name) + " in reads of " + std::to_string(step);
            EXPECT_EQ(r.end, P::Step::Complete) << what;
            // The 100 and 102 answers must be swallowed, so only the final head is reported.
            EXPECT_EQ(r.heads, 1) << what;
            EXPECT_EQ(r.code, c.code) << what;
            EXPECT_EQ(r.reason, c.reason) << what;
            EXPECT_EQ(r.body, c.body) << what;
            EXPECT_EQ(r.head.framing, c.framing) << what;
            EXPECT_EQ(r.head.keepAlive, c.keepAlive) << what;
            EXPECT_FALSE(r.excess) << what;
        }
    }
}

TEST(HttpResponseParser, RefusesWhatNoServerShouldSendTheSameWayInAnyReads) {
    // The padding alone fills the limit, so the status line and header name push the head over it.
    // Cut to ten bytes past the limit, it still ends inside the padding, with no blank line to
    // find.
    const QByteArray bigHead = "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(P::kMaxHead, 'x') + "\r\n\r\n";
    const struct {
        const char* name;
        QByteArray raw;
        P::Error error;
    } cases[] = {
        {"head over 64 KiB, end in sight", bigHead, P::Error::HeadTooLong},
        {"head over 64 KiB, no end", bigHead.left(P::kMaxHead + 10), P::Error::HeadTooLong},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", P::Error::MalformedHead},
        {"status out of range", "HTTP/1.1 99 Low\r\n\r\n", P::Error::MalformedHead},
        {"status not a number", "HTTP/1.1 abc\r\n\r\n", P::Error::MalformedHead},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", P::Error::MalformedHead},
        {"length past 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
         P::Error::MalformedHead},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", P::Error::MalformedHead},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         P::Error::MalformedChunks},
        {"negative chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\nhello\r\n",
         P::Error::MalformedChunks},
        {"chunk size past 64 bits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n",
         P::Error::MalformedChunks},
        {"chunk data not ended by CRLF",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcdef\r\n", P::Error::MalformedChunks},
        {"chunk size line over 64 KiB",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + QByteArray(P::kMaxHead + 1, ' ') + "\r\n",
         P::Error::MalformedChunks},
    };
    for (const auto& c : cases) {
        for (qsizetype step : {0, 1, 5, 4096}) {
            const Parsed r = parse(c.raw, step);
            // parse() goes on feeding and ends the input after an error, so this also shows that
            // later reads do not replace the failure.
            EXPECT_EQ(r.end, P::Step::Failed) << c.name << " in reads of " << step;
            EXPECT_EQ(r.error, c.error) << c.name << " in reads of " << step;
        }
    }
    P p;
    p.feed(QByteArrayView("HTTP/1.1 abc\r\n\r\n"));
    EXPECT_EQ(p.next(), P::Step::Failed);
    EXPECT_EQ(p.errorText(), QStringLiteral("Malformed response from the server"));
    // A valid response on the failed parser must neither revive it nor pile up in its buffer.
    p.feed(withLength("HTTP/1.1 200 OK", "x"));
    EXPECT_EQ(p.next(), P::Step::Failed) << "nothing after a failure";
    EXPECT_EQ(p.bufferedBytes(), 0);
}

TEST(HttpResponseParser, AHeadOfExactlyTheLimitIsTaken) {
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Pad: ";
    // The 4 leaves room for the closing CRLF pair, so the blank line counts towards the limit. The
    // text so far is 43 bytes, the padding kMaxHead - 47.
    head += QByteArray(P::kMaxHead - head.size() - 4, 'x') + "\r\n\r\n";
    ASSERT_EQ(head.size(), P::kMaxHead);
    for (qsizetype step : {0, 1, 1000})
        EXPECT_EQ(parse(head, step).end, P::Step::Complete) << step;
}

TEST(HttpResponseParser, TheBodyStopsAtTheCapInAnyReads) {
    for (const QByteArray& raw :
         {withLength("HTTP/1.1 200 OK", kPage), chunked(kPage), "HTTP/1.0 200 OK\r\n\r\n" + kPage}) {
        for (qsizetype step : {0, 1, 9}) {
            const Parsed r = parse(raw, step, 500);
            // The declared length of 713 is over the cap, yet the first 500 bytes are still
            // delivered before the failure. In the chunked case those are all 100 bytes of the
            // first chunk and 400 of the second.
            EXPECT_EQ(r.end, P::Step::Failed);
            EXPECT_EQ(r.error, P::Error::BodyTooLarge);
            EXPECT_EQ(r.body, kPage.left(500));
        }
        // With the cap at 713 the body just fits: only a byte beyond the cap is an error.
        const Parsed exact = parse(raw, 3, kPage.size());
        EXPECT_EQ(exact.end, P::Step::Complete) << "a body of just the cap is whole";
        EXPECT_EQ(exact.body, kPage);
    }
}

TEST(HttpResponseParser, FoldedHeaderLinesContinueTheHeaderBefore) {
    // A folded line that looks like a header must not set the framing.
    const QByteArray raw = "HTTP/1.1 302 Found\r\nLocation: /osaka/\r\n\t041501tb.htm\r\nX-Note: a\r\n"
                           " Content-Length: 999\r\nContent-Length: 4\r\n\r\nmove";
    for (qsizetype step : {0, 1}) {
        const Parsed r = parse(raw, step);
        EXPECT_EQ(r.end, P::Step::Complete);
        // The line break and the tab after it become a single space. Lookup ignores case, as the
        // header was sent as Location.
        EXPECT_EQ(r.head.value("location"), QByteArray("/osaka/ 041501tb.htm"));
        EXPECT_EQ(r.head.value("x-note"), QByteArray("a Content-Length: 999"));
        // The 999 belongs to the folded X-Note value; taking it as the length would leave the
        // parser waiting after "move".
        EXPECT_EQ(r.head.contentLength, 4);
        EXPECT_EQ(r.body, QByteArray("move"));
    }
}

TEST(HttpResponseParser, WhatFollowsTheResponseIsNotedNotKept) {
    for (qsizetype step : {0, 1}) {
        // The second status line arrives in the same read for step 0, and after completion for
        // step 1; both must set the excess flag.
        const Parsed r = parse(withLength("HTTP/1.1 200 OK", "abc") + "HTTP/1.1 200 OK\r\n", step);
        EXPECT_EQ(r.end, P::Step::Complete);
        EXPECT_EQ(r.body, QByteArray("abc"));
        EXPECT_TRUE(r.excess);
    }
    // A body cut off by the end of the connection is no complete response.
    const Parsed cut = parse(withLength("HTTP/1.1 200 OK", kPage).chopped(10));
    // Ending the input early gives NeedMore, not Failed, so a caller must treat NeedMore after
    // endOfInput() as a truncated response. The 703 bytes that did arrive have been handed out by
    // then.
    EXPECT_EQ(cut.end, P::Step::NeedMore);
    EXPECT_EQ(cut.body, kPage.chopped(10));
}

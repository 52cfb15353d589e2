// The demo site's persistent connections and the download client over them:
// pipelined and kept-alive requests, the cases that close, faults on a kept
// connection, and the client through tinyproxy on loopback.
#include "data/Areas.h"
#include "platform/DateTime.h"
#include "platform/HttpCli.h"
#include "tests/support/Dates.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/TestPaths.h"
#include "tools/DemoSiteServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// Checks how the demo site's server treats connections, by two routes. talk writes raw requests on
// one socket and reports the bytes and whether the server hung up. fetchWith runs the download
// client into a memory buffer and turns a thrown HTTP error into a plain result. Each test fixes
// the clock at 10:00 on 20 December 2026, so the month and day in a page path resolve to a known
// date. Expected bodies come from the server's own site object, and its connection and request
// counts show what was reused.
struct Raw {
    QByteArray bytes;
    bool closed = false;
};

// The final CRLF is the blank line that ends the request, so extra must be whole header lines,
// each with its own CRLF.
QByteArray get(const QString& path, const QByteArray& version = "HTTP/1.1", const QByteArray& extra = {}) {
    return "GET " + path.toLatin1() + " " + version + "\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Where the first n responses of bytes end (the site sends a length with each), or -1
// while they have not all arrived.
qsizetype endOfResponses(const QByteArray& bytes, int n) {
    qsizetype at = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0) return -1;
        // Lower-casing makes the search below independent of how the field name is written. The
        // body lies outside head, so its text cannot be taken for a header.
        const QByteArray head = bytes.mid(at, end - at).toLower();
        const qsizetype field = head.indexOf("content-length:");
        // 15 is the length of "content-length:". A response without the field counts as having no
        // body.
        const qint64 length =
            field < 0 ? 0
                      : head.mid(field + 15, head.indexOf('\r', field) - field - 15).trimmed().toLongLong();
        // The 4 is the blank line's CRLFCRLF. With the head ending at 100 and a length of 50, 154
        // bytes must be there before the next response is looked for at 154.
        if (bytes.size() < end + 4 + length) return -1;
        at = end + 4 + length;
    }
    return at;
}

// Sends the raw requests on one connection and collects what comes back, until
// the server closes it or has sent `answers` responses. Whether a connection
// stays open is then told by one more request: a kept connection answers it
// (its answer is not part of what is returned), a closing one ends unanswered.
Raw talk(quint16 port, const QByteArray& requests, int answers) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    Raw r;
    QObject::connect(&s, &QTcpSocket::disconnected, [&] { r.closed = true; });
    auto until = [&](int n) {
        // Only a site that neither answers nor closes meets the bound.
        QElapsedTimer guard;
        guard.start();
        // The loop runs the event loop instead of blocking, so the socket's signals are delivered
        // while it waits. It ends on a close, on n whole responses or after 20 seconds.
        while (!r.closed && endOfResponses(r.bytes, n) < 0 && guard.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            r.bytes += s.readAll();
        }
        r.bytes += s.readAll();
    };
    // The socket is still connecting here; Qt buffers the bytes and sends them once the connection
    // stands.
    s.write(requests);
    until(answers);
    // The last answer can be read before the close that follows it is noticed, so an unset flag
    // proves nothing yet. The probe settles it.
    if (!r.closed) {
        s.write(get(QStringLiteral("/probe")));
        until(answers + 1);
        const qsizetype answered = endOfResponses(r.bytes, answers);
        // Cutting the probe's answer off keeps it out of the callers' counts and endsWith checks.
        // If fewer answers than asked for came, the bytes stay as they are.
        if (answered >= 0) r.bytes.truncate(answered);
    }
    // The lambda holds r by reference, and the destructor of s could otherwise emit disconnected
    // and write to r after its value was settled.
    s.disconnect(); // closing the socket here is not the server's doing
    return r;
}

int countOf(const QByteArray& hay, const QByteArray& needle) {
    int n = 0;
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1))
        ++n;
    return n;
}

struct Got {
    QByteArray body;
    int code = 0;
    bool threw = false;
};

// The sink lives only for this call, so a new one is set before each Get. The body is taken after
// the catch and therefore also holds what arrived before a failure.
Got fetchWith(THttpCli& cli, const QString& url) {
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    cli.setUrl(url);
    cli.setRcvdStream(&sink);
    Got g;
    try {
        cli.Get();
        g.code = cli.statusCode();
    } catch (const EHttpException& e) {
        g.threw = true;
        g.code = e.statusCode();
    }
    g.body = sink.data();
    return g;
}

} // namespace

TEST(DemoSiteKeepAlive, ConnectionsStayOpenUnlessTheRequestOrTheSwitchSaysOtherwise) {
    FakeClock clock(date(2026, 12, 20, 10, 0));
    DemoSiteServer server(3, &clock);
    ASSERT_TRUE(server.listen());
    const QString page = QStringLiteral("/tokyo/table/122007tb.htm");
    const QString other = QStringLiteral("/osaka/table/122101tb.htm");
    // Each case sends two requests. Where the connection closes, oks and notFounds add up to 1,
    // because the second request must go unanswered.
    const struct {
        const char* name;
        bool keepAliveSwitch;
        QByteArray requests;
        int oks, notFounds;
        bool closes;
    } cases[] = {
        {"two pipelined 1.1 requests", true, get(page) + get(other), 2, 0, false},
        {"a miss and a page on one connection", true, get(QStringLiteral("/nowhere")) + get(page), 1, 1,
         false},
        {"1.1 asking to close", true, get(page, "HTTP/1.1", "Connection: close\r\n") + get(other), 1, 0,
         true},
        {"1.0 without keep-alive", true, get(page, "HTTP/1.0") + get(other), 1, 0, true},
        {"1.0 with keep-alive", true, get(page, "HTTP/1.0", "Connection: keep-alive\r\n") + get(other), 2, 0,
         false},
        {"keep-alive switched off", false, get(page) + get(other), 1, 0, true},
    };
    for (const auto& c : cases) {
        server.setKeepAlive(c.keepAliveSwitch);
        const Raw r = talk(server.port(), c.requests, c.oks + c.notFounds);
        EXPECT_EQ(countOf(r.bytes, "HTTP/1.1 200 OK\r\n"), c.oks) << c.name;
        EXPECT_EQ(countOf(r.bytes, "HTTP/1.1 404 Not Found\r\n"), c.notFounds) << c.name;
        EXPECT_EQ(r.closed, c.closes) << c.name;
        // The header must announce a close exactly when one happens, and only once.
        EXPECT_EQ(countOf(r.bytes, "Connection: close\r\n"), c.closes ? 1 : 0) << c.name;
    }
    server.setKeepAlive(true);
    // One connection for each of the six cases: the probe in talk travels on the connection it
    // tests.
    EXPECT_EQ(server.connectionCount(), 6);
}

TEST(DemoSiteKeepAlive, FaultsOnAKeptConnection) {
    FakeClock clock(date(2026, 12, 20, 10, 0));
    DemoSiteServer server(3, &clock);
    ASSERT_TRUE(server.listen());
    const QString stalled = QStringLiteral("/tokyo/table/122007tb.htm");
    const QString next = QStringLiteral("/tokyo/table/122010tb.htm");
    const QByteArray nextPage = server.site().page(12, date(2026, 12, 20), 3);

    // A stall that ends holds the next request back; both answers come in order.
    server.setFault(stalled, DemoFault::Stall);
    server.setStallMs(50);
    // Both requests are written at once, so the second one waits at the server while the first is
    // stalled.
    Raw r = talk(server.port(), get(stalled) + get(next), 2);
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(countOf(r.bytes, "HTTP/1.1 200 OK\r\n"), 2);
    EXPECT_TRUE(r.bytes.endsWith(nextPage)) << "the held request answered last";

    // A dropped body ends the connection; what was asked after it is not answered.
    server.setFault(stalled, DemoFault::DropMidBody);
    r = talk(server.port(), get(stalled) + get(next), 1);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(countOf(r.bytes, "HTTP/1.1 200 OK\r\n"), 1);
    // The one counted request is from the stall round above. The request sent behind the dropped
    // body was not even recorded.
    EXPECT_EQ(server.requestCount(next), 1);

    // Error pages keep the connection.
    server.setFault(stalled, DemoFault::ServerError);
    r = talk(server.port(), get(stalled) + get(next), 2);
    EXPECT_FALSE(r.closed);
    EXPECT_EQ(countOf(r.bytes, "HTTP/1.1 500 Internal Server Error\r\n"), 1);
    EXPECT_TRUE(r.bytes.endsWith(nextPage));
}

// First reads two days of pages over one connection, then takes the same client through a row of
// faults without making a new one.
TEST(DemoSiteKeepAlive, TheDownloadClientKeepsOneConnectionAndRecoversFromADrop) {
    FakeClock clock(date(2026, 12, 20, 10, 0));
    DemoSiteServer server(5, &clock);
    ASSERT_TRUE(server.listen());
    THttpCli cli;
    cli.setAgent(QStringLiteral("Mozilla/3.0 (compatible)"));
    for (int d = 0; d < 2; ++d)
        for (int b = 0; b < areas::kBandCount; ++b) {
            // Dates are doubles counting days, so adding d moves on whole days.
            const double day = date(2026, 12, 19) + d;
            const Got g = fetchWith(cli, areas::pageAddress(server.baseUrl(), 12, day, b));
            ASSERT_FALSE(g.threw) << d << " " << b;
            ASSERT_EQ(g.body, server.site().page(12, day, b)) << d << " " << b;
        }
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(cli.connectionsOpened(), 1);

    const QString url = areas::pageAddress(server.baseUrl(), 12, date(2026, 12, 20), 0);
    // The steps build on each other and cannot be reordered: connectionsAfter is the running
    // total. The drop still happens on connection 1, the next fetch has to open connection 2, and
    // the last one shows that 2 is kept.
    const struct {
        DemoFault fault;
        int code;
        bool threw;
        int connectionsAfter;
    } steps[] = {
        {DemoFault::NotFound, 404, true, 1},   {DemoFault::ServerError, 500, true, 1},
        {DemoFault::ShortBody, 200, false, 1}, {DemoFault::DropMidBody, 404, true, 1},
        {DemoFault::None, 200, false, 2},      {DemoFault::None, 200, false, 2},
    };
    for (const auto& s : steps) {
        server.setFault(s.fault);
        const Got g = fetchWith(cli, url);
        EXPECT_EQ(g.threw, s.threw) << static_cast<int>(s.fault);
        EXPECT_EQ(g.code, s.code) << static_cast<int>(s.fault);
        EXPECT_EQ(server.connectionCount(), s.connectionsAfter) << static_cast<int>(s.fault);
    }
}

TEST(DemoSiteKeepAlive, TheDownloadClientThroughTinyproxy) {
    if (LoopbackProxy::executable().isEmpty()) GTEST_SKIP() << "tinyproxy is not installed";
    FakeClock clock(date(2026, 12, 20, 10, 0));
    DemoSiteServer server(6, &clock);
    ASSERT_TRUE(server.listen());
    LoopbackProxy proxy;
    ASSERT_TRUE(proxy.start()) << "tinyproxy did not start";
    const quint16 port = proxy.port();

    THttpCli cli;
    cli.setProxy(QStringLiteral("127.0.0.1"));
    cli.setProxyPort(QString::number(port));
    const double day = date(2026, 12, 21);
    // The site is asked for by its own address while the client is set to go through the proxy, so
    // equal bodies show that pages pass through unchanged.
    for (int b = 0; b < areas::kBandCount; ++b) {
        const Got g = fetchWith(cli, areas::pageAddress(server.baseUrl(), 27, day, b));
        ASSERT_FALSE(g.threw) << b;
        EXPECT_EQ(g.body, server.site().page(27, day, b)) << b;
    }
    server.setFault(DemoFault::ServerError);
    EXPECT_EQ(fetchWith(cli, areas::pageAddress(server.baseUrl(), 27, day, 0)).code, 500);
    proxy.stop();
    // Nine bands and the one failing fetch make ten, so each request reached the site. The check
    // also guards the front() call below.
    ASSERT_EQ(server.requestCount(), 10);
    // Via is the header a proxy adds when it forwards, which proves that the client did not go
    // direct.
    EXPECT_FALSE(server.requests().front().header("via").isEmpty());
    // Only an upper bound of one connection per request: how long the proxy keeps its client
    // connections open is not the site's to decide.
    EXPECT_LE(cli.connectionsOpened(), 10);
}

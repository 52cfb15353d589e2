// The HTTP client against a scripted server on loopback: what reaches the
// stream, which outcomes raise and with what, proxy use, abort and the cap.
#include "platform/HttpCli.h"
#include "platform/HttpCliManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers every connection with a canned reply; records the request heads.
class ScriptedServer : public QObject {
public:
    // Reply sends the same response to each request and leaves the connection open; Stall records
    // the head and stays silent; DropAfter sends its bytes and closes; Script picks the answer by
    // the number of the request.
    enum class Mode { Reply, Stall, DropAfter, Script };
    ScriptedServer() {
        // Port 0 lets the system choose a free port, which port() reads back; tests therefore do
        // not collide over a fixed one.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = QStringLiteral("/tokyo/table/041507tb.htm")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    // Content-Length comes from the body itself, so the client can find the end of the response
    // although the connection stays open.
    void reply(int status, const QByteArray& reason, const QByteArray& body) {
        m_mode = Mode::Reply;
        m_raw = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: text/html\r\n" +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    void stall() { m_mode = Mode::Stall; }
    // Promises the whole body, sends `sent` bytes of it and closes.
    void dropAfter(const QByteArray& body, int sent) {
        m_mode = Mode::DropAfter;
        // The length names the full body while only its first part follows: for 4000 and 1000 the
        // client is left 3000 bytes short when the connection ends.
        m_raw = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                body.left(sent);
    }
    // The k-th request gets raws[k] as it stands (the last one for every later request);
    // closeAfter: the connection is closed after each of them; an empty one closes it unanswered.
    void script(const QList<QByteArray>& raws, bool closeAfter) {
        m_mode = Mode::Script;
        // The list must hold at least one entry, because accept() evaluates last() for every
        // request, even when the k-th entry exists.
        m_script = raws;
        m_closeAfter = closeAfter;
    }
    const QList<QByteArray>& heads() const { return m_heads; }
    int connections() const { return m_connections; }
    // Connections that have ended, closed by either side.
    int closed() const { return m_closed; }
    // Called with each request head as it has arrived, before it is answered.
    std::function<void(const QByteArray&)> onHead;

private:
    void accept() {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            ++m_connections;
            // Each connection has its own buffer, shared with its handler, so a head split over
            // several reads is put together and never mixed with another connection's bytes.
            auto buf = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                buf->append(s->readAll());
                // One read can bring more than one request; the loop answers them in order until
                // no complete head is left.
                for (;;) {
                    const int end = static_cast<int>(buf->indexOf("\r\n\r\n"));
                    if (end < 0) return;
                    m_heads.append(buf->left(end));
                    // The 4 skips the blank line that ends the head. What follows is taken as the
                    // next head, so this server only suits requests without a body, such as GET.
                    buf->remove(0, end + 4);
                    // Runs after the head is stored and before the mode is looked at, so a
                    // callback already sees the request in heads().
                    if (onHead) onHead(m_heads.last());
                    if (m_mode == Mode::Stall) return;
                    if (m_mode == Mode::Script) {
                        // The index counts requests over all connections, not per connection: a
                        // retry on a new connection moves on to the next entry. Past the end of
                        // the list the last entry is repeated.
                        const QByteArray raw = m_script.value(m_heads.size() - 1, m_script.last());
                        s->write(raw);
                        // An empty entry writes nothing, so the client sees its request met by a
                        // bare close.
                        if (m_closeAfter || raw.isEmpty()) {
                            s->disconnectFromHost();
                            return;
                        }
                        continue;
                    }
                    s->write(m_raw);
                    if (m_mode == Mode::DropAfter) {
                        s->flush();
                        // Qt sends what is still waiting to be written before it closes, so the
                        // cut comes after the promised part and not earlier.
                        s->disconnectFromHost();
                        return;
                    }
                }
            });
            QObject::connect(s, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
            // The socket is released through the event loop, since it is still emitting its own
            // signal here.
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }
    QTcpServer m_server;
    Mode m_mode = Mode::Reply;
    // A complete response, head and body, as used by Reply and DropAfter.
    QByteArray m_raw;
    QList<QByteArray> m_script;
    bool m_closeAfter = false;
    // Heads in order of arrival, without the closing blank line, so the last header line of each
    // has no line end. The size also serves as the position in the script.
    QList<QByteArray> m_heads;
    int m_connections = 0;
    int m_closed = 0;
};

// Builds a response that can be followed by another on the same connection. Each line in extra
// must end in its own CRLF, because the blank line that closes the head comes straight after it.
QByteArray response(int status, const QByteArray& reason, const QByteArray& body,
                    const QByteArray& extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// What one request came to, whichever transport made it. After a success fetch() leaves code at 0,
// while fetchVia() with the manager puts the status there, so code is only comparable between the
// two for failures.
struct Outcome {
    bool threw = false;
    int code = 0;
    QString reason;
    QByteArray body;
    bool complete = false;
};

// Runs one Get on the caller's client and turns an exception into plain fields. Passing the same
// client again lets a test watch what it keeps between requests, such as its connection. The sink
// lives only for this call, so each call sets a new one before Get.
Outcome fetch(THttpCli& cli, const QString& url) {
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    cli.setUrl(url);
    cli.setRcvdStream(&sink);
    Outcome o;
    try {
        cli.Get();
    } catch (const EHttpException& e) {
        o.threw = true;
        o.code = e.statusCode();
        o.reason = e.reasonPhrase();
    }
    // Read after the catch as well, so whatever reached the stream before an exception is still
    // seen.
    o.body = sink.data();
    o.complete = cli.transferComplete();
    return o;
}

} // namespace

TEST(HttpCli, SendsAgentAndAcceptAndWritesTheBody) {
    ScriptedServer server;
    const QByteArray page(5000, 'x');
    server.reply(200, "OK", page);
    THttpCli cli;
    cli.setAgent(QStringLiteral("Mozilla/3.0 (compatible)"));
    cli.setAccept(QStringLiteral("image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"));
    const Outcome o = fetch(cli, server.url());
    EXPECT_FALSE(o.threw);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(o.body, page);
    EXPECT_EQ(cli.rcvdCount(), 5000);
    ASSERT_EQ(server.heads().size(), 1);
    const QByteArray head = server.heads().front();
    // Asked directly, the server gets only the path in the request line; a proxy gets the whole
    // address.
    EXPECT_TRUE(head.startsWith("GET /tokyo/table/041507tb.htm HTTP/1.1")) << head.constData();
    EXPECT_TRUE(head.contains("User-Agent: Mozilla/3.0 (compatible)")) << head.constData();
    EXPECT_TRUE(head.contains("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"))
        << head.constData();
}

TEST(HttpCli, ErrorStatusRaisesCodeAndReasonAndKeepsTheBody) {
    struct Case {
        int status;
        QByteArray reason;
        QByteArray body;
    };
    // The 403 has an empty body: with Content-Length 0 nothing arrives, and the transfer must
    // still count as complete.
    const Case cases[] = {
        {404, "Not Found", "<html>gone</html>"},
        {500, "Internal Server Error", QByteArray(300, 'e')},
        {403, "Forbidden", ""},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.reply(c.status, c.reason, c.body);
        THttpCli cli;
        const Outcome o = fetch(cli, server.url());
        EXPECT_TRUE(o.threw) << c.status;
        EXPECT_EQ(o.code, c.status);
        EXPECT_EQ(o.reason, QString::fromLatin1(c.reason));
        EXPECT_EQ(o.body, c.body) << c.status;
        EXPECT_TRUE(o.complete) << "an error page that arrived whole counts as complete";
    }
}

TEST(HttpCli, BrokenTransfersRaise404AndAreNotComplete) {
    {
        ScriptedServer server;
        // The server announces 4000 bytes under status 200 and closes after 1000.
        server.dropAfter(QByteArray(4000, 'd'), 1000);
        THttpCli cli;
        const Outcome o = fetch(cli, server.url());
        EXPECT_TRUE(o.threw);
        // The client reports a failed transfer as 404 too, whatever status was received. Only
        // transferComplete() tells it from a real 404 page, for which it is true.
        EXPECT_EQ(o.code, 404);
        EXPECT_FALSE(o.complete);
        // Only an upper bound: how many of the 1000 bytes reach the stream before the failure is
        // left open.
        EXPECT_LE(o.body.size(), 1000);
    }
    {
        // Nobody listens on the port any more.
        quint16 port;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            // The number outlives the probe, whose destructor closes the port at the end of this
            // block, so the connection attempt meets no listener.
            port = probe.serverPort();
        }
        THttpCli cli;
        const Outcome o = fetch(cli, QStringLiteral("http://127.0.0.1:%1/x").arg(port));
        EXPECT_TRUE(o.threw);
        EXPECT_EQ(o.code, 404);
        // No response arrived, so there is no reason phrase from a server; the client must supply
        // a text of its own.
        EXPECT_FALSE(o.reason.isEmpty());
        EXPECT_FALSE(o.complete);
    }
}

TEST(HttpCli, AbortFromTheInterfaceEndsAStalledRequestAtOnce) {
    ScriptedServer server;
    server.stall();
    THttpCli cli;
    // Once the request is with the server, which will never answer it.
    server.onHead = [&cli](const QByteArray&) { QTimer::singleShot(0, &cli, [&cli] { cli.Abort(); }); };
    QElapsedTimer clock;
    clock.start();
    // Server, timer and client share this thread, so Get has to let events run while it waits;
    // otherwise neither the request would be recorded nor the abort delivered. The zero timer
    // makes Abort run from the event loop and not inside the server's read handler.
    const Outcome o = fetch(cli, server.url());
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, 404);
    EXPECT_EQ(o.reason, QStringLiteral("Connection aborted on request"));
    EXPECT_FALSE(o.complete);
    EXPECT_LT(clock.elapsed(), 10000);
    // An aborted client must be idle again, or it could not take another request.
    EXPECT_FALSE(cli.busy());
    cli.Abort(); // nothing pending: no effect
}

TEST(HttpCli, BodyOverTheLimitIsCutOff) {
    ScriptedServer server;
    server.reply(200, "OK", QByteArray(300000, 'h'));
    THttpCli cli;
    // The body is three times the limit. Exactly the first 100000 bytes are kept, and the request
    // fails like a broken transfer although the server sent everything.
    cli.setBodyLimit(100000);
    const Outcome o = fetch(cli, server.url());
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, 404);
    EXPECT_EQ(o.body.size(), 100000);
    EXPECT_FALSE(o.complete);
}

TEST(HttpCli, GoesThroughTheProxyWhenOneIsSet) {
    // The scripted server plays the proxy: it must see the absolute address.
    ScriptedServer proxy;
    proxy.reply(200, "OK", "via proxy");
    THttpCli cli;
    cli.setProxy(QStringLiteral("127.0.0.1"));
    cli.setProxyPort(QString::number(proxy.port()));
    // Names under .example are reserved and lead to no real host, so this answer can only have
    // come by way of the proxy.
    const Outcome o = fetch(cli, QStringLiteral("http://listing.example/tokyo/table/041507tb.htm"));
    EXPECT_FALSE(o.threw) << o.reason.toStdString();
    EXPECT_EQ(o.body, QByteArray("via proxy"));
    ASSERT_EQ(proxy.heads().size(), 1);
    EXPECT_TRUE(proxy.heads().front().startsWith("GET http://listing.example/tokyo/table/041507tb.htm"))
        << proxy.heads().front().constData();

    // An empty proxy host connects directly again.
    ScriptedServer direct;
    direct.reply(200, "OK", "direct");
    // The proxy port stays set; the empty host alone must be enough to switch the proxy off.
    cli.setProxy(QString());
    EXPECT_EQ(fetch(cli, direct.url()).body, QByteArray("direct"));
}

TEST(HttpCli, KeepsOneConnectionForRequestAfterRequest) {
    ScriptedServer server;
    server.script({response(200, "OK", "first page"), response(404, "Not Found", "nf"),
                   response(200, "OK", "third page")},
                  false);
    THttpCli cli;
    EXPECT_EQ(fetch(cli, server.url()).body, QByteArray("first page"));
    // The error page has to be read to its end as well: a leftover "nf" would stand in front of
    // the third response on the shared connection.
    const Outcome missing = fetch(cli, server.url());
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.body, QByteArray("nf"));
    EXPECT_EQ(fetch(cli, server.url()).body, QByteArray("third page"));
    EXPECT_EQ(server.connections(), 1);
    // The client's own count must agree with what the server accepted.
    EXPECT_EQ(cli.connectionsOpened(), 1);
    ASSERT_EQ(server.heads().size(), 3);
    // The port is part of the Host header because it is not the default one for http.
    EXPECT_TRUE(server.heads()[2].contains("Host: 127.0.0.1:" + QByteArray::number(server.port())));
}

TEST(HttpCli, AServerThatClosesAfterEachResponseIsAskedOnAFreshConnection) {
    // Announced ("Connection: close") or not: the next request must not be lost on the closed one.
    for (const QByteArray& extra : {QByteArray("Connection: close\r\n"), QByteArray()}) {
        ScriptedServer server;
        // The script closes after each answer. With an empty extra the client gets no notice of it
        // and has to find out from the connection itself.
        server.script({response(200, "OK", "page one", extra), response(200, "OK", "page two", extra),
                       response(500, "Internal Server Error", QByteArray(100, 'e'), extra)},
                      true);
        THttpCli cli;
        EXPECT_EQ(fetch(cli, server.url()).body, QByteArray("page one"));
        // Once the server has closed, the close is at the client's end of the loopback
        // connection: one round of events and the client meets it idle (the third
        // request meets its close mid-request).
        while (server.closed() < 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
        const Outcome two = fetch(cli, server.url());
        EXPECT_FALSE(two.threw) << two.reason.toStdString();
        EXPECT_EQ(two.body, QByteArray("page two"));
        const Outcome three = fetch(cli, server.url());
        EXPECT_EQ(three.code, 500);
        EXPECT_EQ(three.body.size(), 100);
        // One connection and one head per request: recovering from a close must not make the
        // server receive any of the three twice.
        EXPECT_EQ(server.connections(), 3) << extra.constData();
        EXPECT_EQ(server.heads().size(), 3) << "no request asked twice";
    }
}

TEST(HttpCli, AKeptConnectionClosedUnderTheRequestIsTriedOnceMoreAFreshOneIsNot) {
    ScriptedServer server;
    // Request 1 gets "one" and leaves the connection open. Request 2 goes out on it and is closed
    // unanswered, so the client repeats it on a second connection as request 3 and gets "two".
    server.script({response(200, "OK", "one"), QByteArray(), response(200, "OK", "two"), QByteArray()},
                  false);
    THttpCli cli;
    EXPECT_EQ(fetch(cli, server.url()).body, QByteArray("one"));
    const Outcome again = fetch(cli, server.url());
    EXPECT_FALSE(again.threw) << again.reason.toStdString();
    EXPECT_EQ(again.body, QByteArray("two"));
    EXPECT_EQ(server.heads().size(), 3);
    EXPECT_EQ(server.connections(), 2);

    // The server now closes every connection unanswered: a fresh one is not asked twice.
    const Outcome lost = fetch(cli, server.url());
    EXPECT_TRUE(lost.threw);
    EXPECT_EQ(lost.code, 404);
    EXPECT_FALSE(lost.complete);
    EXPECT_EQ(server.heads().size(), 5) << "once more on a fresh connection, then no more";
}

TEST(HttpCli, ARequestSentAheadIsAnsweredToTheGetThatAsksForIt) {
    ScriptedServer server;
    server.script(
        {response(200, "OK", "page a"), response(200, "OK", "page b"), response(200, "OK", "page c")}, false);
    THttpCli cli;
    EXPECT_EQ(fetch(cli, server.url(QStringLiteral("/a"))).body, QByteArray("page a"));
    // Returns to the caller before the answer is there; the loop below has to run events for the
    // request to reach the server.
    cli.SendAhead(server.url(QStringLiteral("/b")));
    // On its way before any Get: the server has it (and answers it) while the caller does other work.
    while (server.heads().size() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(server.heads()[1].startsWith("GET /b HTTP/1.1"));
    // The same address is asked for, so this Get takes over the request already under way instead
    // of sending a second one, which would have drawn "page c".
    const Outcome b = fetch(cli, server.url(QStringLiteral("/b")));
    EXPECT_FALSE(b.threw) << b.reason.toStdString();
    EXPECT_EQ(b.body, QByteArray("page b"));
    EXPECT_TRUE(b.complete);
    EXPECT_EQ(server.heads().size(), 2) << "asked once";
    EXPECT_EQ(fetch(cli, server.url(QStringLiteral("/c"))).body, QByteArray("page c"));
    // The request sent ahead used the connection left over from /a, and /c could follow on it
    // because the answer to /b had been read completely.
    EXPECT_EQ(server.connections(), 1);
}

TEST(HttpCli, AnAnswerSentAheadIsNeverTakenForAnotherRequest) {
    // A request sent ahead that cannot be used, and the one that follows it. The two counts are
    // totals for the server, the opening /a included.
    struct Case {
        const char* name;
        QList<QByteArray> raws; // in the order the server is asked
        bool dropAhead;         // the caller forgets the request sent ahead
        const char* next;       // what is then asked for
        QByteArray body;
        int heads, connections;
    };
    const QByteArray a = response(200, "OK", "page a"), b = response(200, "OK", "page b"),
                     c = response(200, "OK", "page c");
    // In the first two cases "page b" is already waiting on the old connection. A new request sent
    // there would read it as its own answer, so the client must go to a second connection: /a and
    // /b on the first, the third request on the next.
    const Case cases[] = {
        {"another address is asked for", {a, b, c}, false, "/c", "page c", 3, 2},
        {"the request sent ahead is forgotten", {a, b, b}, true, "/b", "page b", 3, 2},
        {"the server closes instead of answering it", {a, QByteArray(), b}, false, "/b", "page b", 3, 2},
    };
    for (const Case& k : cases) {
        ScriptedServer server;
        server.script(k.raws, false);
        THttpCli cli;
        EXPECT_EQ(fetch(cli, server.url(QStringLiteral("/a"))).body, QByteArray("page a")) << k.name;
        cli.SendAhead(server.url(QStringLiteral("/b")));
        // The answer (or the close) has reached the client before it asks again.
        while (server.heads().size() < 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // The head count only shows that the server has the request. These rounds do not block;
        // they give the answer or the close time to cross the loopback and be handled by the
        // client.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        if (k.dropAhead) cli.DropAhead();
        const Outcome next = fetch(cli, server.url(QString::fromLatin1(k.next)));
        EXPECT_FALSE(next.threw) << k.name << ": " << next.reason.toStdString();
        EXPECT_EQ(next.body, k.body) << k.name;
        // The body cannot decide the case of the forgotten request, as both answers are "page b";
        // a third head proves that it was asked for again.
        EXPECT_EQ(server.heads().size(), k.heads) << k.name;
        EXPECT_EQ(server.connections(), k.connections) << k.name;
    }
}

TEST(HttpCli, KeepsTheProxyConnectionAndAsksWithAbsoluteAddresses) {
    ScriptedServer proxy;
    proxy.script({response(200, "OK", "one"), response(200, "OK", "two")}, false);
    THttpCli cli;
    cli.setProxy(QStringLiteral("127.0.0.1"));
    cli.setProxyPort(QString::number(proxy.port()));
    EXPECT_EQ(fetch(cli, QStringLiteral("http://listing.example/tokyo/table/041501tb.htm")).body,
              QByteArray("one"));
    // Another host and port, yet the same connection: it leads to the proxy, and the absolute
    // address tells the proxy where to go.
    EXPECT_EQ(fetch(cli, QStringLiteral("http://listing.example:8080/osaka/table/041504tb.htm?x=1")).body,
              QByteArray("two"));
    EXPECT_EQ(proxy.connections(), 1);
    ASSERT_EQ(proxy.heads().size(), 2);
    EXPECT_TRUE(proxy.heads()[0].startsWith("GET http://listing.example/tokyo/table/041501tb.htm HTTP/1.1"));
    // The line end directly after the name shows that no port is added when the address has none.
    EXPECT_TRUE(proxy.heads()[0].contains("Host: listing.example\r\n"));
    EXPECT_TRUE(
        proxy.heads()[1].startsWith("GET http://listing.example:8080/osaka/table/041504tb.htm?x=1 HTTP/1.1"))
        << proxy.heads()[1].constData();
    EXPECT_TRUE(proxy.heads()[1].contains("Host: listing.example:8080"));
}

TEST(HttpCli, ReadsEveryWayABodyCanBeFramed) {
    // The page is 6 + 3000 + 7 = 3013 bytes. In the chunked case it is split into 1000 and 2013
    // bytes, announced in hexadecimal as 3e8 and 7dd; the extension, the trailer and the sizes
    // must not end up in the body.
    const QByteArray page = "<HTML>" + QByteArray(3000, 'p') + "</HTML>";
    // Only the HTTP/1.0 case closes the connection: it gives no length, so the close is what marks
    // the end of the body. The other cases must end by themselves while the connection stays open.
    const struct {
        const char* name;
        QList<QByteArray> raws;
        bool closeAfter;
        QByteArray body;
        int code;
        int requests;
    } cases[] = {
        {"chunked with an extension and a trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(1000, 16) +
          ";x=y\r\n" + page.left(1000) + "\r\n" + QByteArray::number(page.size() - 1000, 16) + "\r\n" +
          page.mid(1000) + "\r\n0\r\nX-Trailer: t\r\n\r\n"},
         false,
         page,
         200,
         1},
        {"to the end of the connection",
         {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page},
         true,
         page,
         200,
         1},
        {"after an interim answer",
         {"HTTP/1.1 100 Continue\r\n\r\n" + response(200, "OK", page)},
         false,
         page,
         200,
         1},
        {"without a reason phrase", {"HTTP/1.1 503\r\nContent-Length: 4\r\n\r\nbusy"}, false, "busy", 503, 1},
        {"after a redirect",
         {response(302, "Found", "moved", "Location: /osaka/table/041501tb.htm\r\n"),
          response(200, "OK", page)},
         false,
         page,
         200,
         2},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.script(c.raws, c.closeAfter);
        THttpCli cli;
        const Outcome o = fetch(cli, server.url());
        EXPECT_EQ(o.threw, c.code >= 400) << c.name;
        if (c.code >= 400) {
            EXPECT_EQ(o.code, c.code) << c.name;
        }
        // Holds for the 503 too: completeness is about the transfer, not about the status.
        EXPECT_TRUE(o.complete) << c.name;
        // After the redirect this also shows that "moved", the body of the 302, was kept out of
        // the stream.
        EXPECT_EQ(o.body, c.body) << c.name;
        ASSERT_EQ(server.heads().size(), c.requests) << c.name;
        if (c.requests == 2) {
            EXPECT_TRUE(server.heads()[1].startsWith("GET /osaka/table/041501tb.htm ")) << c.name;
        }
    }
    {
        // A chunk that breaks off with the connection is no complete page.
        ScriptedServer server;
        // The chunk size is hexadecimal, so 1000 announces 4096 bytes; 500 arrive before the
        // close.
        server.script({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + page.left(500)},
                      true);
        THttpCli cli;
        const Outcome o = fetch(cli, server.url());
        EXPECT_TRUE(o.threw);
        EXPECT_EQ(o.code, 404);
        EXPECT_FALSE(o.complete);
    }
}

TEST(HttpCli, AHeadOver64KiBIsRefusedEvenWhenItArrivesInOneRead) {
    // Sent in one write, it may well come in one read; the verdict must not depend on that.
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: " + QByteArray(70000, 'x') + "\r\n\r\nok";
    ScriptedServer server;
    // The padding alone is 70000 bytes, above the 65536 allowed, although the head is well formed
    // and its end may already be in the client's buffer.
    server.script({head}, false);
    THttpCli cli;
    const Outcome o = fetch(cli, server.url());
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, 404);
    EXPECT_EQ(o.reason, QStringLiteral("Response header too long"));
    EXPECT_FALSE(o.complete);
    // The "ok" behind the head must not reach the stream either.
    EXPECT_TRUE(o.body.isEmpty());
}

TEST(HttpCliRedirect, LeadsOnlyToHttpAndHttpsAndNeverFromHttpsToHttp) {
    struct Case {
        const char* from;
        const char* location;
        const char* to; // nullptr: refused
    };
    const Case cases[] = {
        {"http://a.example/x/y.htm", "z.htm", "http://a.example/x/z.htm"},
        {"http://a.example/x", "/tokyo/", "http://a.example/tokyo/"},
        {"http://a.example/x", "https://b.example/p", "https://b.example/p"},
        {"https://a.example/x", "//b.example/p", "https://b.example/p"},
        {"https://a.example/x", "HTTPS://b.example/p", "https://b.example/p"},
        {"http://a.example/x", "  http://b.example/p \t", "http://b.example/p"},
        {"https://a.example/x", "http://b.example/p", nullptr},
        {"https://a.example/x", "//b.example/p:http", "https://b.example/p:http"},
        {"http://a.example/x", "file:///etc/passwd", nullptr},
        {"http://a.example/x", "FILE:/etc/passwd", nullptr},
        {"http://a.example/x", "data:text/plain,secret", nullptr},
        {"http://a.example/x", "ftp://b.example/f", nullptr},
        {"http://a.example/x", "qrc:/x", nullptr},
        {"http://a.example/x", "http:///etc/passwd", nullptr},
        {"http://a.example/x", "", nullptr},
        {"http://a.example/x", "http://b.example/a b", nullptr},
    };
    for (const Case& c : cases) {
        QString why;
        const std::optional<QUrl> to = httpCli::redirectTarget(QUrl(QLatin1String(c.from)), c.location, &why);
        if (!c.to) {
            EXPECT_FALSE(to) << c.location << " -> " << (to ? to->toString().toStdString() : "");
            // A refusal must come with a text, so that the failed request can say why.
            EXPECT_FALSE(why.isEmpty()) << c.location;
        } else {
            ASSERT_TRUE(to) << c.location << ": " << why.toStdString();
            EXPECT_EQ(to->toString().toStdString(), c.to) << c.location;
        }
    }
}

namespace {

// Gets url through one transport, the client's own (http) or Qt's manager, into a buffer.
Outcome fetchVia(bool manager, const QString& url) {
    // The client's own transport raises exceptions, while the manager leaves its result in the
    // Call. Both are brought into one Outcome, so the redirect tests can run the same checks on
    // either.
    if (!manager) {
        THttpCli cli;
        return fetch(cli, url);
    }
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    httpCli::Call call;
    call.stream = &sink;
    HttpCliManager m;
    m.get(call, QUrl(url));
    Outcome o;
    // An error status counts as raised, to match the exception THttpCli throws for it.
    o.threw = call.transportFailed || call.status >= 400;
    o.code = call.status;
    o.reason = call.transportError;
    o.body = sink.data();
    o.complete = !call.transportFailed;
    return o;
}

} // namespace

// Redirects once followed anywhere Qt's manager would go: a server could have a local file read and stored.
TEST(HttpCliRedirect, ARedirectToALocalFileOrDataIsRefusedByBothTransports) {
    // The process number in the name keeps test runs at the same time out of each other's
    // directory.
    const QString dir =
        QDir::tempPath() + QStringLiteral("/plumora-redirect-%1").arg(QCoreApplication::applicationPid());
    QDir().mkpath(dir);
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // transport that followed the redirect to it would hang rather than quietly read nothing.
    const QByteArray fifo = QFile::encodeName(dir + QStringLiteral("/fifo"));
    ::unlink(fifo.constData());
    // mkfifo fails if the name exists, hence the unlink just before it, which clears a leftover
    // from an earlier run.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray locations[] = {"file:///etc/passwd", "data:text/plain;base64,c2VjcmV0", "file://" + fifo,
                                    "/../../../../etc/passwd#file:"};
    for (bool manager : {false, true}) {
        for (const QByteArray& location : locations) {
            ScriptedServer server;
            // The one location that begins with a slash names no scheme, so it is a path on the
            // same server despite the "file:" in its fragment, and it must be followed.
            const bool inSite = location.startsWith('/');
            // The second answer is handed out only if the client comes back to this server, which
            // it should do for the path alone.
            server.script({response(302, "Found", "moved", "Location: " + location + "\r\n"),
                           response(200, "OK", "the site's own page")},
                          false);
            QElapsedTimer t;
            t.start();
            const Outcome o = fetchVia(manager, server.url());
            EXPECT_LT(t.elapsed(), 5000);
            const std::string what = (manager ? "manager " : "socket ") + location.toStdString();
            if (inSite) {
                // A path that climbs above the root stays on the server.
                EXPECT_FALSE(o.threw) << what << ": " << o.reason.toStdString();
                EXPECT_EQ(o.body, "the site's own page") << what;
                continue;
            }
            EXPECT_TRUE(o.threw) << what;
            EXPECT_TRUE(o.reason.contains(QLatin1String("refused")))
                << what << ": " << o.reason.toStdString();
            // Not even the "moved" text of the redirect itself may be stored.
            EXPECT_TRUE(o.body.isEmpty()) << what << ": " << o.body.left(80).toStdString();
            // The refusal happens before anything else is asked of the server.
            EXPECT_EQ(server.heads().size(), 1) << what;
        }
    }
    ::unlink(fifo.constData());
    QDir(dir).removeRecursively();
}

TEST(HttpCliRedirect, ALoopEndsAfterAFewHopsAndAMoveWithinTheSiteIsFollowed) {
    for (bool manager : {false, true}) {
        {
            ScriptedServer server;
            // A script of one entry repeats it for every request, so the redirect to /loop never
            // ends by itself.
            server.script({response(302, "Found", "again", "Location: /loop\r\n")}, false);
            const Outcome o = fetchVia(manager, server.url());
            EXPECT_TRUE(o.threw) << manager;
            EXPECT_TRUE(o.reason.startsWith(QLatin1String("Too many redirects"))) << o.reason.toStdString();
            EXPECT_TRUE(o.body.isEmpty());
            // The first request plus one for each permitted hop; the redirect that comes after
            // those is not followed.
            EXPECT_EQ(server.heads().size(), 1 + httpCli::kMaxRedirects) << manager;
        }
        {
            ScriptedServer server;
            // "b" is relative to the address reached last: from /a it gives /b, whereas from the
            // first address it would give /tokyo/table/b.
            server.script({response(301, "Moved", "old", "Location: /a\r\n"),
                           response(307, "Temporary", "", "Location: b\r\n"), response(200, "OK", "page")},
                          false);
            const Outcome o = fetchVia(manager, server.url());
            EXPECT_FALSE(o.threw) << manager << o.reason.toStdString();
            EXPECT_EQ(o.body, "page") << manager;
            ASSERT_EQ(server.heads().size(), 3);
            EXPECT_TRUE(server.heads()[2].startsWith("GET /b HTTP/1.1")) << server.heads()[2].constData();
        }
    }
}

TEST(HttpCli, AsksOnlyForHttpAndHttpsAddresses) {
    for (const char* address :
         {"file:///etc/passwd", "data:text/plain,x", "/etc/passwd", "ftp://127.0.0.1/x"}) {
        THttpCli cli;
        // The address given by the caller is held to http and https just like a redirect target.
        // "/etc/passwd" has no scheme at all and must fail too, not be read as a local path.
        const Outcome o = fetch(cli, QLatin1String(address));
        EXPECT_TRUE(o.threw) << address;
        EXPECT_TRUE(o.body.isEmpty()) << address;
        EXPECT_FALSE(o.complete) << address;
    }
}

TEST(HttpCliManager, ABodyShorterThanItsLengthFails) {
    ScriptedServer server;
    server.dropAfter(QByteArray(4000, 'd'), 1000);
    // The server's status is 200, so the failure can only come from noticing that 1000 of the 4000
    // announced bytes arrived.
    const Outcome o = fetchVia(true, server.url());
    EXPECT_TRUE(o.threw);
    EXPECT_FALSE(o.complete);
}

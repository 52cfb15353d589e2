// The HTTP client against a scripted server on loopback: what reaches the
// stream, which outcomes raise and with what, proxy use, abort and the cap.
#include "platform/HttpCli.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers every connection with a canned reply; records the request heads.
class ScriptedServer : public QObject {
public:
    enum class Mode { Reply, Stall, DropAfter };
    ScriptedServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString& path = QStringLiteral("/tokyo/table/041507tb.htm")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    void reply(int status, const QByteArray& reason, const QByteArray& body) {
        m_mode = Mode::Reply;
        m_raw = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: text/html\r\n" +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    void stall() { m_mode = Mode::Stall; }
    // Promises the whole body, sends `sent` bytes of it and closes.
    void dropAfter(const QByteArray& body, int sent) {
        m_mode = Mode::DropAfter;
        m_raw = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                body.left(sent);
    }
    const QList<QByteArray>& heads() const { return m_heads; }

private:
    void accept() {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            auto buf = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                buf->append(s->readAll());
                const int end = static_cast<int>(buf->indexOf("\r\n\r\n"));
                if (end < 0) return;
                m_heads.append(buf->left(end));
                buf->remove(0, end + 4);
                if (m_mode == Mode::Stall) return;
                s->write(m_raw);
                if (m_mode == Mode::DropAfter) {
                    s->flush();
                    s->disconnectFromHost();
                }
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }
    QTcpServer m_server;
    Mode m_mode = Mode::Reply;
    QByteArray m_raw;
    QList<QByteArray> m_heads;
};

struct Outcome {
    bool threw = false;
    int code = 0;
    QString reason;
    QByteArray body;
    bool complete = false;
};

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
    EXPECT_TRUE(head.startsWith("GET /tokyo/table/041507tb.htm HTTP/1.1")) << head.constData();
    EXPECT_TRUE(head.contains("User-Agent: Mozilla/3.0 (compatible)")) << head.constData();
    EXPECT_TRUE(head.contains("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*")) << head.constData();
}

TEST(HttpCli, ErrorStatusRaisesCodeAndReasonAndKeepsTheBody) {
    struct Case {
        int status;
        QByteArray reason;
        QByteArray body;
    };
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
        server.dropAfter(QByteArray(4000, 'd'), 1000);
        THttpCli cli;
        const Outcome o = fetch(cli, server.url());
        EXPECT_TRUE(o.threw);
        EXPECT_EQ(o.code, 404);
        EXPECT_FALSE(o.complete);
        EXPECT_LE(o.body.size(), 1000);
    }
    {
        // Nobody listens on the port any more.
        quint16 port;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        THttpCli cli;
        const Outcome o = fetch(cli, QStringLiteral("http://127.0.0.1:%1/x").arg(port));
        EXPECT_TRUE(o.threw);
        EXPECT_EQ(o.code, 404);
        EXPECT_FALSE(o.reason.isEmpty());
        EXPECT_FALSE(o.complete);
    }
}

TEST(HttpCli, AbortFromTheInterfaceEndsAStalledRequestAtOnce) {
    ScriptedServer server;
    server.stall();
    THttpCli cli;
    QTimer::singleShot(50, &cli, [&cli] { cli.Abort(); });
    QElapsedTimer clock;
    clock.start();
    const Outcome o = fetch(cli, server.url());
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.code, 404);
    EXPECT_EQ(o.reason, QStringLiteral("Connection aborted on request"));
    EXPECT_FALSE(o.complete);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(cli.busy());
    cli.Abort(); // nothing pending: no effect
}

TEST(HttpCli, BodyOverTheLimitIsCutOff) {
    ScriptedServer server;
    server.reply(200, "OK", QByteArray(300000, 'h'));
    THttpCli cli;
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
    const Outcome o = fetch(cli, QStringLiteral("http://listing.example/tokyo/table/041507tb.htm"));
    EXPECT_FALSE(o.threw) << o.reason.toStdString();
    EXPECT_EQ(o.body, QByteArray("via proxy"));
    ASSERT_EQ(proxy.heads().size(), 1);
    EXPECT_TRUE(proxy.heads().front().startsWith("GET http://listing.example/tokyo/table/041507tb.htm"))
        << proxy.heads().front().constData();

    // An empty proxy host connects directly again.
    ScriptedServer direct;
    direct.reply(200, "OK", "direct");
    cli.setProxy(QString());
    EXPECT_EQ(fetch(cli, direct.url()).body, QByteArray("direct"));
}

// A listing site for the download tests: the demo site's pages for a span of
// days on loopback, with a fault per page, a request count and the request heads.
#pragma once

#include "data/Areas.h"
#include "download/DownloadSpan.h"
#include "platform/DateTime.h"
#include "tools/DemoSite.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <map>
#include <memory>

// Serves the demo site's pages for one span of days; a page can be given a fault.
class PageServer : public QObject {
public:
    // Stall keeps the socket open without sending a byte, so the client has to give up by itself,
    // whereas Drop announces the full length, sends half the body and closes. ShortBody and Huge
    // are complete, well-formed answers of an unusual size.
    enum class Fault { None, NotFound, ServerError, Stall, Drop, ShortBody, Huge };
    explicit PageServer(const DaySpan& span) : m_span(span) {
        // Port 0 makes the system pick a free port, so a test has to take the address from url().
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    // The key is the last segment of the path, so a page name that occurs under several areas has
    // the fault in all of them.
    void setFault(const QString& fileName, Fault f) { m_faults[fileName] = f; }
    int requests() const { return m_requests; }
    const QStringList& paths() const { return m_paths; }
    const QList<QByteArray>& heads() const { return m_heads; }
    // Called as each request has been counted, before it is answered (or stalled).
    std::function<void(const QString& path)> onRequest;
    DemoSite site{7};

private:
    void accept() {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            auto buf = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                buf->append(s->readAll());
                // A read may bring part of a head or several heads at once: every complete one is
                // cut off and answered, and the rest waits in buf for the next read. This relies
                // on requests that have no body.
                for (;;) {
                    const qsizetype end = buf->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    const QByteArray head = buf->left(end);
                    buf->remove(0, end + 4);
                    m_heads << head;
                    // Skips the four characters of "GET " and stops at the next blank: "GET /a
                    // HTTP/1.1" gives "/a".
                    answer(s, QString::fromLatin1(head.mid(4, head.indexOf(' ', 4) - 4)));
                }
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }
    void answer(QTcpSocket* s, const QString& path) {
        ++m_requests;
        m_paths << path;
        if (onRequest) onRequest(path);
        static const QRegularExpression re(
            QStringLiteral("^/([a-z]+)/table/(\\d\\d)(\\d\\d)(\\d\\d)tb\\.htm$"));
        const auto m = re.match(path);
        const int area = m.hasMatch() ? areas::areaIndexOfCode(m.captured(1)) : -1;
        const int band = m.hasMatch() ? areas::bandIndexOfText(m.captured(4)) : -1;
        double day = -1;
        // The file name has month and day but no year, so the days are tried in turn. The loop
        // goes one day past the span: for 12 to 26 December the page of the 27th is served too,
        // while that of the 28th leaves day at -1.
        for (double d = m_span.first; d <= m_span.last + 1; d += 1)
            if (m.hasMatch() && dt::formatMmdd(d) == (m.captured(2) + m.captured(3)).toStdString()) day = d;
        const QString name = path.section(QLatin1Char('/'), -1);
        const Fault f = m_faults.count(name) ? m_faults[name] : Fault::None;
        // Tested before the switch, so an unknown page answers 404 even when another fault is set
        // for its name.
        if (area < 0 || band < 0 || day < 0 || f == Fault::NotFound) {
            send(s, 404, "Not Found", "nf");
            return;
        }
        switch (f) {
        case Fault::ServerError:
            send(s, 500, "Internal Server Error", QByteArray(200, '!'));
            return;
        case Fault::Stall:
            return;
        case Fault::ShortBody:
            send(s, 200, "OK", "<html></html>");
            return;
        case Fault::Huge:
            send(s, 200, "OK", site.page(area, day, band) + QByteArray(9 * 1024 * 1024, ' '));
            return;
        case Fault::Drop: {
            const QByteArray body = site.page(area, day, band);
            s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                     body.left(body.size() / 2));
            s->flush();
            s->disconnectFromHost();
            return;
        }
        default:
            send(s, 200, "OK", site.page(area, day, band));
        }
    }
    static void send(QTcpSocket* s, int code, const QByteArray& reason, const QByteArray& body) {
        s->write("HTTP/1.1 " + QByteArray::number(code) + " " + reason +
                 "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QTcpServer m_server;
    DaySpan m_span;
    std::map<QString, Fault> m_faults;
    int m_requests = 0;
    QStringList m_paths;
    QList<QByteArray> m_heads;
};

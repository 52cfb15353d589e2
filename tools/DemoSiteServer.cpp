#include "tools/DemoSiteServer.h"

#include "data/Areas.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>

namespace {

constexpr qsizetype kMaxRequestHead = 64 * 1024;
constexpr qint64 kChunk = 64 * 1024;

QByteArray statusLine(int code) {
    switch (code) {
    case 200:
        return "HTTP/1.1 200 OK\r\n";
    case 400:
        return "HTTP/1.1 400 Bad Request\r\n";
    case 404:
        return "HTTP/1.1 404 Not Found\r\n";
    case 405:
        return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 500:
        return "HTTP/1.1 500 Internal Server Error\r\n";
    default:
        return "HTTP/1.1 " + QByteArray::number(code) + " Error\r\n";
    }
}

QByteArray head(int code, qint64 length, const QByteArray& type = "text/html; charset=ISO-2022-JP") {
    return statusLine(code) + "Server: plumora-demosite\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

QByteArray notFoundBody() {
    return "<HTML>404 Not Found</HTML>\r\n";
}

QByteArray serverErrorBody() {
    return DemoSite::encodeJis(QString::fromUtf8(
        "<HTML>\r\n<HEAD><TITLE>500 Internal Server Error</TITLE></HEAD>\r\n<BODY>\r\n"
        "<H1>Internal Server Error</H1>\r\n"
        "<P>ただいまアクセスが集中しております。しばらくしてから再度アクセスしてください。</P>\r\n"
        "</BODY>\r\n</HTML>\r\n"));
}

QByteArray shortBody() {
    return "<HTML></HTML>\r\n";
}

// Sends what is left once the socket's buffer drains, so a large body never sits in memory whole.
void streamFiller(QTcpSocket* socket, qint64 fillerBytes, const QByteArray& tail) {
    auto left = std::make_shared<qint64>(fillerBytes);
    auto pump = [socket, left, tail]() {
        while (*left > 0 && socket->bytesToWrite() < kChunk) {
            const qint64 n = std::min(*left, kChunk);
            socket->write(QByteArray(static_cast<qsizetype>(n), 'x'));
            *left -= n;
            if (*left == 0) {
                socket->write(tail);
                socket->disconnectFromHost();
            }
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

} // namespace

QByteArray DemoRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
    return {};
}

DemoSiteServer::DemoSiteServer(quint64 seed, Clock* clock, QObject* parent)
    : QObject(parent), m_site(seed), m_clock(clock), m_server(new QTcpServer(this)) {
    if (!m_clock) {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
    connect(m_server, &QTcpServer::newConnection, this, &DemoSiteServer::onNewConnection);
}

DemoSiteServer::~DemoSiteServer() {
    // The sockets, and with them their handlers, go before the members those handlers use.
    delete m_server;
}

bool DemoSiteServer::listen(quint16 port) {
    return m_server->listen(QHostAddress::LocalHost, port);
}
quint16 DemoSiteServer::port() const {
    return m_server->serverPort();
}
QString DemoSiteServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port());
}

void DemoSiteServer::setFault(DemoFault fault) {
    QMutexLocker lock(&m_mutex);
    m_fault = fault;
}

void DemoSiteServer::setFault(const QString& pathOrUrl, DemoFault fault) {
    QMutexLocker lock(&m_mutex);
    m_pathFaults.insert(normalisedPath(pathOrUrl), fault);
}

void DemoSiteServer::clearFaults() {
    QMutexLocker lock(&m_mutex);
    m_fault = DemoFault::None;
    m_pathFaults.clear();
}

void DemoSiteServer::setStallMs(int ms) {
    QMutexLocker lock(&m_mutex);
    m_stallMs = ms;
}

void DemoSiteServer::setOversizeBytes(qint64 bytes) {
    QMutexLocker lock(&m_mutex);
    m_oversizeBytes = bytes;
}

int DemoSiteServer::requestCount() const {
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_requests.size());
}

int DemoSiteServer::requestCount(const QString& pathOrUrl) const {
    const QString p = normalisedPath(pathOrUrl);
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(std::count_if(m_requests.begin(), m_requests.end(),
                                          [&](const DemoRequest& r) { return r.path == p; }));
}

QList<DemoRequest> DemoSiteServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void DemoSiteServer::resetRequests() {
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

QString DemoSiteServer::normalisedPath(const QString& pathOrUrl) {
    QString p = pathOrUrl.contains(QLatin1String("://")) ? QUrl(pathOrUrl).path() : pathOrUrl;
    const qsizetype q = p.indexOf(QLatin1Char('?'));
    if (q >= 0) p.truncate(q);
    if (!p.startsWith(QLatin1Char('/'))) p.prepend(QLatin1Char('/'));
    return p;
}

DemoFault DemoSiteServer::faultFor(const QString& path) const {
    QMutexLocker lock(&m_mutex);
    auto it = m_pathFaults.constFind(path);
    return it != m_pathFaults.constEnd() ? it.value() : m_fault;
}

double DemoSiteServer::today() const {
    return dt::dateOf(m_clock->now());
}

std::optional<double> DemoSiteServer::dayOfMmdd(const QString& mmdd, double today) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}$"));
    if (!form.match(mmdd).hasMatch()) return std::nullopt;
    const int month = mmdd.left(2).toInt(), day = mmdd.mid(2).toInt();
    const int year = dt::decode(today).year;
    std::optional<double> best;
    // 29 February may lie up to four years away; every other date is within a year.
    for (int y = year - 4; y <= year + 4; ++y) {
        double d = 0;
        if (!dt::tryEncodeDate(y, month, day, d)) continue;
        if (!best || std::abs(d - today) < std::abs(*best - today)) best = d;
    }
    return best;
}

std::optional<DemoSiteServer::Target> DemoSiteServer::resolve(const QString& path) const {
    static const QRegularExpression file(QStringLiteral("^([0-9]{4})([0-9]{2})tb\\.htm$"));
    const QStringList parts = normalisedPath(path).split(QLatin1Char('/'));
    if (parts.size() < 3 || parts[parts.size() - 2] != QLatin1String("table")) return std::nullopt;
    const QRegularExpressionMatch m = file.match(parts.last());
    if (!m.hasMatch()) return std::nullopt;
    Target t;
    t.area = areas::areaIndexOfCode(parts[parts.size() - 3]);
    t.band = areas::bandIndexOfText(m.captured(2));
    const std::optional<double> day = dayOfMmdd(m.captured(1), today());
    if (t.area < 0 || t.band < 0 || !day) return std::nullopt;
    t.day = *day;
    return t;
}

void DemoSiteServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void DemoSiteServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll(); // a request was already answered on this connection
        return;
    }
    it.value() += socket->readAll();
    const qsizetype end = it.value().indexOf("\r\n\r\n");
    if (end < 0) {
        if (it.value().size() > kMaxRequestHead) {
            m_pending.erase(it);
            socket->write(head(400, 0));
            socket->disconnectFromHost();
        }
        return;
    }
    const QList<QByteArray> lines = it.value().left(end).split('\n');
    m_pending.erase(it);

    DemoRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() < 2) {
        socket->write(head(400, 0));
        socket->disconnectFromHost();
        return;
    }
    request.method = first[0];
    request.path = normalisedPath(QString::fromLatin1(first[1]));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(request);
    }
    answer(socket, request);
}

void DemoSiteServer::answer(QTcpSocket* socket, const DemoRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        socket->write(head(405, 0));
        socket->disconnectFromHost();
        return;
    }
    const DemoFault fault = faultFor(request.path);
    const std::optional<Target> target = resolve(request.path);
    if (fault == DemoFault::NotFound || (!target && fault != DemoFault::ServerError)) {
        const QByteArray body = notFoundBody();
        socket->write(head(404, body.size()) + (request.method == "HEAD" ? QByteArray() : body));
        socket->disconnectFromHost();
        return;
    }
    if (fault == DemoFault::ServerError) {
        const QByteArray body = serverErrorBody();
        socket->write(head(500, body.size()) + (request.method == "HEAD" ? QByteArray() : body));
        socket->disconnectFromHost();
        return;
    }
    const QByteArray page = m_site.page(target->area, target->day, target->band);
    if (fault == DemoFault::Stall) {
        int stallMs;
        {
            QMutexLocker lock(&m_mutex);
            stallMs = m_stallMs;
        }
        if (stallMs >= 0)
            QTimer::singleShot(stallMs, socket, [this, socket, request, page] {
                sendPage(socket, request, DemoFault::None, page);
            });
        return;
    }
    sendPage(socket, request, fault, page);
}

void DemoSiteServer::sendPage(QTcpSocket* socket, const DemoRequest& request, DemoFault fault,
                              const QByteArray& body) {
    const bool headOnly = request.method == "HEAD";
    switch (fault) {
    case DemoFault::ShortBody: {
        const QByteArray b = shortBody();
        socket->write(head(200, b.size()) + (headOnly ? QByteArray() : b));
        socket->disconnectFromHost();
        return;
    }
    case DemoFault::StallMidBody:
        socket->write(head(200, body.size()) + body.left(body.size() / 2));
        return; // and nothing more, until the client gives up
    case DemoFault::DropMidBody:
        // disconnectFromHost sends what is buffered first, so the client gets exactly half the body.
        socket->write(head(200, body.size()) + body.left(body.size() / 2));
        socket->disconnectFromHost();
        return;
    case DemoFault::Oversized: {
        qint64 total;
        {
            QMutexLocker lock(&m_mutex);
            total = m_oversizeBytes;
        }
        const QByteArray open = "<!-- ", close = " -->\r\n";
        const qint64 filler = std::max<qint64>(0, total - body.size() - open.size() - close.size());
        const qint64 length = body.size() + open.size() + filler + close.size();
        socket->write(head(200, length));
        if (headOnly) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(body + open);
        streamFiller(socket, filler, close);
        if (filler == 0) {
            socket->write(close);
            socket->disconnectFromHost();
        }
        return;
    }
    default:
        socket->write(head(200, body.size()) + (headOnly ? QByteArray() : body));
        socket->disconnectFromHost();
        return;
    }
}

DemoSiteThread::DemoSiteThread(quint64 seed) : m_server(new DemoSiteServer(seed)) {
    m_server->moveToThread(&m_thread);
    m_thread.start();
}

DemoSiteThread::~DemoSiteThread() {
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool DemoSiteThread::start(quint16 port) {
    bool ok = false;
    QMetaObject::invokeMethod(
        m_server, [this, port, &ok] { ok = m_server->listen(port); }, Qt::BlockingQueuedConnection);
    return ok;
}

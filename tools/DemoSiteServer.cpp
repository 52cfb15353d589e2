/*
 * Accepts loopback connections, parses HTTP requests from a buffer kept per socket and answers
 * them with generated listing pages or XMLTV documents, or with whichever fault is switched on.
 * Arriving bytes go to serveBuffered, which cuts out one complete request at a time, records it
 * and hands it to answer; the After value that comes back decides whether the loop goes on, closes
 * the connection or waits. Connections and cached pages are used without a lock, on the server's
 * own thread, while the fault switches, counters and request log are shared with other threads
 * under m_mutex. DemoSiteThread runs such a server in an event loop of its own and must be started
 * before its address is of use.
 */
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

#include <cmath>

namespace {

// Limit on bytes buffered while the blank line that ends a request head has not been found.
constexpr qsizetype kMaxRequestHead = 64 * 1024;
// Both the largest piece of filler written at once and the level of unsent bytes below which
// another piece is added.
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

QByteArray head(int code, qint64 length, bool keepAlive) {
    return statusLine(code) +
           "Server: plumora-demosite\r\nContent-Type: text/html; charset=ISO-2022-JP\r\nContent-Length: " +
           QByteArray::number(length) +
           (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
}

// Total size of cached pages that, if a new page would exceed it, empties the cache.
constexpr qint64 kPageCacheLimit = 64 * 1024 * 1024;

QByteArray notFoundBody() {
    return "<HTML>404 Not Found</HTML>\r\n";
}

// Encoded as the pages are, because the response head declares ISO-2022-JP for the body.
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
    // The signal connection keeps a copy of the lambda besides the one called directly below, so
    // the remaining count is shared; a plain captured number would be counted down separately in
    // each.
    auto left = std::make_shared<qint64>(fillerBytes);
    auto pump = [socket, left, tail]() {
        while (*left > 0 && socket->bytesToWrite() < kChunk) {
            const qint64 n = std::min(*left, kChunk);
            socket->write(QByteArray(static_cast<qsizetype>(n), 'x'));
            *left -= n;
            // The tail and the close belong to the last piece. Later bytesWritten signals find the
            // count at zero and do nothing, so neither happens twice.
            if (*left == 0) {
                socket->write(tail);
                socket->disconnectFromHost();
            }
        }
    };
    // The first call starts the transfer; after that each bytesWritten signal tops the buffer up.
    // With the socket as context, the connection ends when the socket is destroyed.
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
    // Without a clock from the caller the server owns a system clock; a clock passed in is only
    // borrowed and must outlive the server.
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
    // Gives the port really bound, so it is also right after listen(0).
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
    // Stored under the normalised path, the form request paths are recorded in, so that faultFor
    // can compare them directly.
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

void DemoSiteServer::setKeepAlive(bool on) {
    QMutexLocker lock(&m_mutex);
    m_keepAlive = on;
}

int DemoSiteServer::connectionCount() const {
    QMutexLocker lock(&m_mutex);
    return m_connectionCount;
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

// Returns a copy taken under the lock, so the caller can walk it while further requests arrive.
QList<DemoRequest> DemoSiteServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

// Forgets the recorded requests only; the count of connections goes on.
void DemoSiteServer::resetRequests() {
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

// Brings full addresses and bare paths to one form, without query and with a leading slash:
// "tokyo/table/041507tb.htm?x" becomes "/tokyo/table/041507tb.htm". Switches, counts and requests
// match only because they all pass through here.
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

// Tries the date in each year around today's and keeps the nearest. On 30 December 2024, "0101"
// could be 1 January 2024, 364 days back, or 1 January 2025, 2 days ahead, and the latter wins.
std::optional<double> DemoSiteServer::dayOfMmdd(const QString& mmdd, double today) {
    static const QRegularExpression form(QStringLiteral("^[0-9]{4}$"));
    if (!form.match(mmdd).hasMatch()) return std::nullopt;
    const int month = mmdd.left(2).toInt(), day = mmdd.mid(2).toInt();
    const int year = dt::decode(today).year;
    std::optional<double> best;
    // 29 February may lie up to four years away; every other date is within a year.
    for (int y = year - 4; y <= year + 4; ++y) {
        double d = 0;
        // Years without the date are skipped, so "0229" considers leap years only and "1332"
        // leaves the result empty.
        if (!dt::tryEncodeDate(y, month, day, d)) continue;
        if (!best || std::abs(d - today) < std::abs(*best - today)) best = d;
    }
    return best;
}

// Reads the path from its end, so folders before the area code do not matter.
// "/tokyo/table/041507tb.htm" gives the code "tokyo", the date "0415" and the band text "07"; an
// unknown area or band, or an impossible date, gives no target.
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
        {
            QMutexLocker lock(&m_mutex);
            ++m_connectionCount;
        }
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            auto it = m_connections.find(socket);
            // Input on a closing connection is read and thrown away, so that no further request is
            // served from it.
            if (it == m_connections.end() || it->closing) {
                socket->readAll();
                return;
            }
            it->buffer += socket->readAll();
            serveBuffered(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removing the entry tells code still serving this socket that it is gone. The socket
            // itself is deleted later, since this runs inside its own signal.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

// Answers the complete requests a connection holds, one after another; a response still under
// way holds back the rest until it is done.
void DemoSiteServer::serveBuffered(QTcpSocket* socket) {
    for (;;) {
        // Looked up anew each time: a close may remove the connection while it is served.
        auto it = m_connections.find(socket);
        if (it == m_connections.end() || it->busy || it->closing) return;
        QByteArray& buffer = it->buffer;
        // HTTP lets a server ignore empty lines ahead of a request line.
        while (buffer.startsWith("\r\n"))
            buffer.remove(0, 2);
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer.size() > kMaxRequestHead) {
                it->closing = true;
                buffer.clear();
                socket->write(head(400, 0, false));
                socket->disconnectFromHost();
            }
            return;
        }
        // Splitting at the line feed leaves a carriage return on each line, which the trimming
        // below removes.
        const QByteArray rawHead = buffer.left(end);
        const QList<QByteArray> lines = rawHead.split('\n');
        DemoRequest request;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // A missing or unreadable length counts as 0, and a negative one is raised to 0, so the
        // removal below never takes less than the head.
        const qint64 bodyBytes = std::max<qint64>(0, request.header("content-length").toLongLong());
        // Nothing has been consumed yet, so the head is simply parsed again when more arrives.
        // With the blank line at offset 100 and a length of 20, 124 bytes are needed.
        if (buffer.size() - end - 4 < bodyBytes) return; // a request body still on its way
        // Taken out before answering, so that what remains starts with the next request, even one
        // sent without waiting for this response.
        buffer.remove(0, end + 4 + static_cast<qsizetype>(bodyBytes));

        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() < 2) {
            it->closing = true;
            socket->write(head(400, 0, false));
            socket->disconnectFromHost();
            return;
        }
        request.method = first[0];
        // A request line of just method and target counts as HTTP/1.0, which closes the connection
        // unless keep-alive is asked for.
        request.version = first.value(2, "HTTP/1.0");
        request.path = normalisedPath(QString::fromLatin1(first[1]));
        request.head = rawHead;
        {
            // The lock ends before the signal is emitted: the mutex is not recursive, and a
            // directly connected slot that asks for requestCount would otherwise block for ever.
            QMutexLocker lock(&m_mutex);
            m_requests.append(request);
        }
        emit requestArrived(request.path);
        const After after = answer(socket, request);
        // The signal's slots or the answer may have changed the connection table, so the earlier
        // iterator and buffer reference are no longer used.
        it = m_connections.find(socket);
        if (it == m_connections.end()) return;
        if (after == After::Busy) {
            it->busy = true;
            return;
        }
        if (after == After::Close) {
            it->closing = true;
            socket->disconnectFromHost();
            return;
        }
    }
}

// Ends the wait of a stalled request once its page has been written. With KeepOpen it serves what
// was buffered meanwhile, because those bytes were already read and would raise no new readyRead.
void DemoSiteServer::finishBusy(QTcpSocket* socket, After after) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) return;
    it->busy = false;
    if (after == After::Close) {
        it->closing = true;
        socket->disconnectFromHost();
        return;
    }
    if (after == After::KeepOpen) serveBuffered(socket);
}

// HTTP/1.1 stays open unless the client says close; HTTP/1.0 closes unless it says keep-alive. The
// server's own switch overrides both.
bool DemoSiteServer::keepsAlive(const DemoRequest& request) const {
    {
        QMutexLocker lock(&m_mutex);
        if (!m_keepAlive) return false;
    }
    const QByteArray connection = request.header("connection").toLower();
    if (connection.contains("close")) return false;
    return request.version == "HTTP/1.1" || connection.contains("keep-alive");
}

DemoSiteServer::After DemoSiteServer::reply(QTcpSocket* socket, const DemoRequest& request, int code,
                                            const QByteArray& body) {
    const bool keep = keepsAlive(request);
    // A HEAD response announces the length of the body it leaves out.
    socket->write(head(code, body.size(), keep) + (request.method == "HEAD" ? QByteArray() : body));
    return keep ? After::KeepOpen : After::Close;
}

QByteArray DemoSiteServer::cachedPage(const Target& target) {
    const QString key =
        QStringLiteral("%1/%2/%3").arg(target.area).arg(std::llround(target.day)).arg(target.band);
    auto it = m_pageCache.constFind(key);
    if (it != m_pageCache.constEnd()) return it.value();
    QByteArray page = m_site.page(target.area, target.day, target.band);
    // The whole cache is dropped rather than single entries. The caller's page is a QByteArray of
    // its own and is unaffected.
    if (m_pageCacheBytes + page.size() > kPageCacheLimit) {
        m_pageCache.clear();
        m_pageCacheBytes = 0;
    }
    m_pageCache.insert(key, page);
    m_pageCacheBytes += page.size();
    return page;
}

// Settles the response in order of precedence: method, then 404, then 500, then the content. A
// ServerError switch works even on a path that resolves to nothing, while the other faults need a
// real page and otherwise end in 404.
DemoSiteServer::After DemoSiteServer::answer(QTcpSocket* socket, const DemoRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        socket->write(head(405, 0, false));
        return After::Close;
    }
    const DemoFault fault = faultFor(request.path);
    const int xmltv = xmltvArea(request.path);
    const std::optional<Target> target = xmltv >= 0 ? std::nullopt : resolve(request.path);
    if (fault == DemoFault::NotFound || (!target && xmltv < 0 && fault != DemoFault::ServerError))
        return reply(socket, request, 404, notFoundBody());
    if (fault == DemoFault::ServerError) return reply(socket, request, 500, serverErrorBody());
    // Past the two checks above, either xmltv is an area or target holds a value.
    const QByteArray page = xmltv >= 0 ? cachedXmltv(xmltv) : cachedPage(*target);
    if (fault == DemoFault::Stall) {
        int stallMs;
        {
            QMutexLocker lock(&m_mutex);
            stallMs = m_stallMs;
        }
        // A negative time starts no timer, so the request stays unanswered. The socket is the
        // timer's context, so nothing is sent if it has been destroyed by then.
        if (stallMs >= 0)
            QTimer::singleShot(stallMs, socket, [this, socket, request, page] {
                finishBusy(socket, sendPage(socket, request, DemoFault::None, page));
            });
        return After::Busy;
    }
    return sendPage(socket, request, fault, page);
}

DemoSiteServer::After DemoSiteServer::sendPage(QTcpSocket* socket, const DemoRequest& request,
                                               DemoFault fault, const QByteArray& body) {
    const bool headOnly = request.method == "HEAD";
    switch (fault) {
    case DemoFault::ShortBody:
        return reply(socket, request, 200, shortBody());
    case DemoFault::StallMidBody:
        // The head announces the full length, so the client goes on waiting for the other half.
        // Nothing calls finishBusy here, which keeps later requests on the connection waiting too.
        socket->write(head(200, body.size(), false) + body.left(body.size() / 2));
        return After::Busy; // and nothing more, until the client gives up
    case DemoFault::DropMidBody:
        // disconnectFromHost sends what is buffered first, so the client gets exactly half the body.
        socket->write(head(200, body.size(), false) + body.left(body.size() / 2));
        return After::Close;
    case DemoFault::Oversized: {
        qint64 total;
        {
            QMutexLocker lock(&m_mutex);
            total = m_oversizeBytes;
        }
        const QByteArray open = "<!-- ", close = " -->\r\n";
        // The comment marks take 5 and 6 bytes, so a 20,000-byte page padded to 8,388,608 needs
        // 8,368,597 bytes of filler. A page already too large gets none, and the length then
        // exceeds the set total.
        const qint64 filler = std::max<qint64>(0, total - body.size() - open.size() - close.size());
        const qint64 length = body.size() + open.size() + filler + close.size();
        socket->write(head(200, length, false));
        if (headOnly) return After::Close;
        socket->write(body + open);
        if (filler == 0) {
            socket->write(close);
            return After::Close;
        }
        streamFiller(socket, filler, close); // closes the connection once all is sent
        return After::Busy;
    }
    default:
        return reply(socket, request, 200, body);
    }
}

DemoSiteThread::DemoSiteThread(quint64 seed) : m_server(new DemoSiteServer(seed)) {
    // Moved before the thread starts and before listening; the server has no parent, which
    // moveToThread requires, and its QTcpServer moves along as its child.
    m_server->moveToThread(&m_thread);
    m_thread.start();
}

DemoSiteThread::~DemoSiteThread() {
    // The deletion runs in the server's thread, where its sockets live, and needs the event loop,
    // so quitting comes only afterwards.
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool DemoSiteThread::start(quint16 port) {
    bool ok = false;
    // The blocking call keeps the local result alive until the lambda has set it. Called from the
    // server's own thread it would deadlock.
    QMetaObject::invokeMethod(
        m_server, [this, port, &ok] { ok = m_server->listen(port); }, Qt::BlockingQueuedConnection);
    return ok;
}

QString DemoSiteServer::xmltvAddress(int area) const {
    return baseUrl() + QStringLiteral("xmltv/") + areas::areaCode(area) + QStringLiteral(".xml");
}

int DemoSiteServer::xmltvArea(const QString& path) {
    static const QLatin1String stem("/xmltv/");
    if (!path.startsWith(stem) || !path.endsWith(QLatin1String(".xml"))) return -1;
    // Cuts out what lies between the stem and the 4-character ending: "/xmltv/tokyo.xml" has 16
    // characters, so 16 - 7 - 4 = 5 are taken from offset 7, "tokyo".
    return areas::areaIndexOfCode(path.mid(stem.size(), path.size() - stem.size() - 4));
}

QByteArray DemoSiteServer::cachedXmltv(int area) {
    const double t = std::floor(today());
    // The day is part of the key, so a document is made anew once today changes, and the prefix
    // keeps it apart from page keys in the same cache.
    const QString key = QStringLiteral("xmltv:%1:%2").arg(area).arg(static_cast<qint64>(t));
    if (const auto it = m_pageCache.constFind(key); it != m_pageCache.constEnd()) return *it;
    // Both end days are included, so 8 days back and 16 ahead make 25 listing days.
    const QByteArray doc = demoXmltv(m_site, {area}, t - kXmltvDaysBack, t + kXmltvDaysAhead);
    m_pageCache.insert(key, doc);
    return doc;
}

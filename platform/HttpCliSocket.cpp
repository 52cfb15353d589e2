#include "platform/HttpCliSocket.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <limits>

namespace {

// While a request waits, the interface's events run at least once a frame; in
// between, the transport waits on its connection alone, so an answer that
// comes within the frame is taken without a round of the event loop (and
// without a repaint of every window per page on a fast site). Abort and the
// time limit come through those rounds, so they act within a frame too.
constexpr int kEventSliceMs = 16;

// A header value from the settings must not be able to start a header of its own.
QByteArray headerValue(const QString& text) {
    QByteArray v = text.toLatin1();
    v.replace('\r', ' ').replace('\n', ' ');
    return v;
}

bool isOwnScheme(const QUrl& url) {
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

} // namespace

HttpCliSocket::HttpCliSocket(QObject* parent) : QObject(parent) {}

HttpCliSocket::~HttpCliSocket() {
    dropConnection();
}

std::optional<QUrl> HttpCliSocket::get(httpCli::Call& call, QUrl url) {
    m_call = &call;
    struct Clear {
        httpCli::Call*& call;
        ~Clear() { call = nullptr; }
    } clear{m_call};
    for (;;) {
        Exchange e = exchange(url, true);
        // A kept-alive connection the server had closed meanwhile: once more on a fresh one.
        if (e == Exchange::Retry) e = exchange(url, false);
        if (e != Exchange::Redirect) break;
        const int code = call.status;
        call.status = 0;
        call.reason.clear();
        if (call.redirectsLeft-- <= 0) {
            call.failTransport(
                QStringLiteral("Too many redirects (more than %1)").arg(httpCli::kMaxRedirects));
            break;
        }
        QString why;
        const std::optional<QUrl> to = httpCli::redirectTarget(url, m_location, &why);
        if (!to) {
            call.failTransport(QStringLiteral("%1 %2").arg(code).arg(why));
            break;
        }
        if (!isOwnScheme(*to)) return to;
        url = *to;
    }
    return std::nullopt;
}

void HttpCliSocket::abort() {
    if (!m_waiting) return;
    m_call->aborted = true;
    stop();
}

bool HttpCliSocket::idleConnectionTo(const Endpoint& to) const {
    // Bytes waiting on an idle connection belong to no request: it cannot be trusted any more.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_endpoint == to &&
           m_socket->bytesAvailable() == 0;
}

bool HttpCliSocket::sendAhead(const httpCli::Call& call, const QUrl& url) {
    if (m_waiting || !m_aheadHead.isEmpty() || !isOwnScheme(url)) return false;
    if (!idleConnectionTo(endpointFor(call, url))) return false;
    m_aheadHead = requestHead(call, url);
    m_socket->write(m_aheadHead);
    m_socket->flush();
    return true;
}

void HttpCliSocket::dropAhead() {
    if (m_aheadHead.isEmpty()) return;
    m_aheadHead.clear();
    // Its answer may still be on the way, and would be taken for the next request's.
    dropConnection();
}

HttpCliSocket::Exchange HttpCliSocket::exchange(const QUrl& url, bool mayRetry) {
    httpCli::Call& call = *m_call;
    m_parser.reset(call.bodyLimit);
    m_waiting = true;
    m_discardBody = false;
    m_location.clear();
    m_gotBytes = false;
    call.transportFailed = false;
    call.transportError.clear();

    const Endpoint to = endpointFor(call, url);
    const QByteArray head = requestHead(call, url);
    const bool askedAhead = m_aheadHead == head && m_socket &&
                            m_socket->state() == QAbstractSocket::ConnectedState && m_endpoint == to;
    if (!askedAhead) dropAhead();
    m_aheadHead.clear();
    if (askedAhead || idleConnectionTo(to))
        m_reused = true;
    else
        openConnection(to);
    if (askedAhead) {
        // Some or all of its answer may be here already; the wait below only sees what comes next.
        if (m_socket->bytesAvailable() > 0) onData();
    } else if (m_socket && m_waiting) {
        m_socket->write(head);
        // On its way now, not at the next round of the event loop (a new
        // connection sends it once connected).
        if (m_socket->state() == QAbstractSocket::ConnectedState) m_socket->flush();
    }
    // A nested exec() would return at once once the application has been
    // told to quit (the unattended window closed mid-run), so wait by hand.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    while (m_waiting) {
        const qint64 spent = sinceEvents.elapsed();
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && spent < kEventSliceMs) {
            // Runs the socket's handlers (data, close) right here.
            m_socket->waitForReadyRead(static_cast<int>(kEventSliceMs - spent));
            continue;
        }
        httpCli::waitForEvents();
        sinceEvents.restart();
    }

    if (call.aborted || call.capped || call.writeFailed) return Exchange::Done;
    if (call.transportFailed) return mayRetry && m_reused && !m_gotBytes ? Exchange::Retry : Exchange::Done;
    return m_discardBody ? Exchange::Redirect : Exchange::Done;
}

HttpCliSocket::Endpoint HttpCliSocket::endpointFor(const httpCli::Call& call, const QUrl& url) {
    if (!call.viaProxy()) return {url.host(), static_cast<quint16>(url.port(80))};
    return {call.proxy.trimmed(), call.proxyPortNumber()};
}

QByteArray HttpCliSocket::requestHead(const httpCli::Call& call, const QUrl& url) {
    const bool viaProxy = call.viaProxy();
    QByteArray target;
    if (viaProxy) {
        target = url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    } else {
        target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
        if (!target.startsWith('/')) target.prepend('/');
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1 && url.port() != 80) host += ':' + QByteArray::number(url.port());

    QByteArray head;
    head.reserve(256);
    head += "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!call.agent.isEmpty()) head += "User-Agent: " + headerValue(call.agent) + "\r\n";
    if (!call.accept.isEmpty()) head += "Accept: " + headerValue(call.accept) + "\r\n";
    if (call.noCache) head += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    head += viaProxy ? "Proxy-Connection: keep-alive\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

void HttpCliSocket::openConnection(const Endpoint& to) {
    dropConnection();
    m_socket = new QTcpSocket(this);
    // The proxy of the settings is spoken to here; no other proxy of the system may come between.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpCliSocket::onData);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpCliSocket::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // What a wait on the connection reports when its slice ends; the connection is fine.
        if (e != QAbstractSocket::SocketTimeoutError) onClosed();
    });
    connect(m_socket, &QTcpSocket::connected, m_socket,
            [s = m_socket] { s->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    m_endpoint = to;
    m_reused = false;
    ++m_connectionsOpened;
    m_socket->connectToHost(to.host, to.port);
}

void HttpCliSocket::dropConnection() {
    m_aheadHead.clear();
    if (!m_socket) return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void HttpCliSocket::onData() {
    if (!m_socket) return;
    if (!m_waiting) {
        // The answer to a request sent ahead waits here for its get().
        if (!m_aheadHead.isEmpty()) return;
        // Nothing was asked on this idle connection: whatever it says, it is out of step.
        dropConnection();
        return;
    }
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty()) return;
    m_gotBytes = true;
    m_parser.feed(bytes);
    parseResponse();
}

void HttpCliSocket::onClosed() {
    if (!m_socket) return;
    if (!m_waiting) {
        // An idle kept-alive connection that the server closed; a request sent ahead on it is
        // asked again on a fresh one when its get() comes.
        dropConnection();
        return;
    }
    const QString why = m_socket->error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("Connection closed")
                            : m_socket->errorString();
    if (m_socket->bytesAvailable() > 0) onData();
    if (!m_waiting) return;
    if (m_parser.endOfInput()) {
        parseResponse();
        return;
    }
    m_call->failTransport(why);
    finishExchange(false);
}

void HttpCliSocket::parseResponse() {
    while (m_waiting) {
        QByteArrayView body;
        switch (m_parser.next(&body)) {
        case HttpResponseParser::Step::NeedMore:
            return;
        case HttpResponseParser::Step::Head:
            takeHead();
            break;
        case HttpResponseParser::Step::Body:
            deliver(body);
            break;
        case HttpResponseParser::Step::Complete:
            finishExchange(true);
            return;
        case HttpResponseParser::Step::Failed:
            if (m_parser.error() == HttpResponseParser::Error::BodyTooLarge) {
                m_call->capped = true;
                stop();
                return;
            }
            m_call->failTransport(m_parser.errorText());
            finishExchange(false);
            return;
        }
    }
}

void HttpCliSocket::takeHead() {
    const HttpResponseParser::Head& head = m_parser.head();
    m_call->status = head.code;
    m_call->reason = QString::fromLatin1(head.reason);
    m_location = head.value("location");
    m_discardBody = httpCli::isRedirect(head.code) && !m_location.isEmpty();
    // A redirect's body goes nowhere, so it is not held to the cap.
    if (m_discardBody) m_parser.setBodyLimit(std::numeric_limits<qint64>::max());
}

void HttpCliSocket::deliver(QByteArrayView body) {
    if (m_discardBody || body.isEmpty()) return;
    if (!m_call->take(body.data(), body.size())) stop();
}

void HttpCliSocket::stop() {
    dropConnection();
    m_waiting = false;
}

void HttpCliSocket::finishExchange(bool complete) {
    m_waiting = false;
    // What follows a complete response unasked would be taken for the next one's.
    if (!complete || !m_parser.head().keepAlive || m_parser.hasExcess() ||
        (m_socket && m_socket->bytesAvailable() > 0))
        dropConnection();
}

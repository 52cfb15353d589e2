#include "platform/HttpCli.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxRedirects = 50; // as many as Qt's manager follows
// While a request waits, the interface's events run at least this often; in
// between, the client waits on its connection alone, so an answer that comes
// within the slice is taken without a round of the event loop (and without a
// repaint of every window per page on a fast site).
constexpr int kEventSliceMs = 3;

// Failures of the connection itself (refused, closed early, proxy trouble,
// broken protocol), as opposed to a server that answered with an error status.
bool isTransportError(QNetworkReply::NetworkError e) {
    const int n = static_cast<int>(e);
    if (n >= 1 && n <= 99) return true;
    if (n >= 101 && n <= 199) return e != QNetworkReply::ProxyAuthenticationRequiredError;
    return n >= 301 && n <= 399;
}

QString abortedReason() {
    return QStringLiteral("Connection aborted on request");
}

bool isRedirect(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// A header value from the settings must not be able to start a header of its own.
QByteArray headerValue(const QString& text) {
    QByteArray v = text.toLatin1();
    v.replace('\r', ' ').replace('\n', ' ');
    return v;
}

void waitForEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace

EHttpException::EHttpException(int statusCode, const QString& reasonPhrase)
    : std::runtime_error(QStringLiteral("%1 %2").arg(statusCode).arg(reasonPhrase).toStdString()),
      m_code(statusCode), m_reason(reasonPhrase) {}

THttpCli::THttpCli(QObject* parent) : QObject(parent) {}

THttpCli::~THttpCli() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
    dropConnection();
}

void THttpCli::Get() {
    if (m_pending) throw std::logic_error("THttpCli::Get while a request is pending");
    m_done = m_aborted = m_capped = m_writeFailed = m_complete = false;
    m_status = 0;
    m_reasonPhrase.clear();
    m_rcvd = 0;
    const QUrl url(m_url);
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty())
        getOverSocket(url, kMaxRedirects);
    else
        getOverManager(url);
}

void THttpCli::Abort() {
    if (!m_pending) return;
    if (m_reply) {
        if (m_done) return;
        m_aborted = true;
        m_reply->abort();
        return;
    }
    if (m_phase == Phase::Ended) return;
    m_aborted = true;
    dropConnection();
    m_phase = Phase::Ended;
}

void THttpCli::raiseOutcome(bool transportFailed, const QString& transportText) {
    if (m_writeFailed) {
        const QString why = m_stream ? m_stream->errorString() : QString();
        throw std::runtime_error(QStringLiteral("Cannot write the received body: %1").arg(why).toStdString());
    }
    if (m_aborted) throw EHttpException(kAbortedStatus, abortedReason());
    if (m_capped)
        throw EHttpException(kAbortedStatus, QStringLiteral("Body cut off after %1 bytes").arg(m_bodyLimit));
    if (transportFailed) throw EHttpException(kAbortedStatus, transportText);
    m_complete = true;
    if (m_status >= 400) throw EHttpException(m_status, m_reasonPhrase);
}

// ---- http over the client's own connection ----
//
// Qt's manager hands every response over from a thread of its own and opens a
// connection per request when the server does not keep them; one GET after
// another over one kept-alive connection on this thread costs far less.

void THttpCli::getOverSocket(QUrl url, int redirectsLeft) {
    m_pending = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_pending};
    for (;;) {
        QUrl next;
        Exchange e = exchange(url, true, &next);
        // A kept-alive connection the server had closed meanwhile: once more on a fresh one.
        if (e == Exchange::Retry) e = exchange(url, false, &next);
        if (e != Exchange::Redirect) break;
        m_status = 0;
        m_reasonPhrase.clear();
        if (redirectsLeft-- <= 0) {
            m_transportError = QStringLiteral("Too many redirects");
            break;
        }
        if (next.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || next.host().isEmpty()) {
            m_pending = false;
            getOverManager(next);
            return;
        }
        url = next;
    }
    raiseOutcome(!m_transportError.isEmpty(), m_transportError);
}

THttpCli::Exchange THttpCli::exchange(const QUrl& url, bool mayRetry, QUrl* redirect) {
    m_parser.reset(m_bodyLimit);
    m_phase = Phase::Waiting;
    m_discardBody = false;
    m_location.clear();
    m_gotBytes = false;
    m_transportError.clear();

    const Endpoint to = endpointFor(url);
    // Bytes waiting on an idle connection belong to no request: it cannot be trusted any more.
    const bool reusable = m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
                          m_endpoint == to && m_socket->bytesAvailable() == 0;
    if (reusable)
        m_socketReused = true;
    else
        openConnection(to);
    if (m_socket && m_phase != Phase::Ended) {
        m_socket->write(requestHead(url));
        // On its way now, not at the next round of the event loop (a new
        // connection sends it once connected).
        if (m_socket->state() == QAbstractSocket::ConnectedState) m_socket->flush();
    }
    // A nested exec() would return at once once the application has been
    // told to quit (the unattended window closed mid-run), so wait by hand.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    while (m_phase != Phase::Ended) {
        const qint64 spent = sinceEvents.elapsed();
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && spent < kEventSliceMs) {
            // Runs the socket's handlers (data, close) right here.
            m_socket->waitForReadyRead(static_cast<int>(kEventSliceMs - spent));
            continue;
        }
        waitForEvents();
        sinceEvents.restart();
    }

    if (m_aborted || m_capped || m_writeFailed) return Exchange::Done;
    if (!m_transportError.isEmpty())
        return mayRetry && m_socketReused && !m_gotBytes ? Exchange::Retry : Exchange::Done;
    if (m_discardBody) {
        *redirect = url.resolved(QUrl::fromEncoded(m_location));
        return Exchange::Redirect;
    }
    return Exchange::Done;
}

THttpCli::Endpoint THttpCli::endpointFor(const QUrl& url) const {
    const QString proxy = m_proxy.trimmed();
    if (proxy.isEmpty()) return {url.host(), static_cast<quint16>(url.port(80))};
    bool ok = false;
    const int port = m_proxyPort.trimmed().toInt(&ok);
    return {proxy, static_cast<quint16>(ok && port > 0 && port < 65536 ? port : 80)};
}

QByteArray THttpCli::requestHead(const QUrl& url) const {
    const bool viaProxy = !m_proxy.trimmed().isEmpty();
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
    if (!m_agent.isEmpty()) head += "User-Agent: " + headerValue(m_agent) + "\r\n";
    if (!m_accept.isEmpty()) head += "Accept: " + headerValue(m_accept) + "\r\n";
    if (m_noCache) head += "Pragma: no-cache\r\nCache-Control: no-cache\r\n";
    head += viaProxy ? "Proxy-Connection: keep-alive\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

void THttpCli::openConnection(const Endpoint& to) {
    dropConnection();
    m_socket = new QTcpSocket(this);
    // The proxy of the settings is spoken to here; no other proxy of the system may come between.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::readyRead, this, &THttpCli::onSocketData);
    connect(m_socket, &QTcpSocket::disconnected, this, &THttpCli::onSocketClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // What a wait on the connection reports when its slice ends; the connection is fine.
        if (e != QAbstractSocket::SocketTimeoutError) onSocketClosed();
    });
    connect(m_socket, &QTcpSocket::connected, m_socket,
            [s = m_socket] { s->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    m_endpoint = to;
    m_socketReused = false;
    ++m_connectionsOpened;
    m_socket->connectToHost(to.host, to.port);
}

void THttpCli::dropConnection() {
    if (!m_socket) return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

void THttpCli::onSocketData() {
    if (!m_socket) return;
    if (m_phase == Phase::Ended) {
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

void THttpCli::onSocketClosed() {
    if (!m_socket) return;
    if (m_phase == Phase::Ended) {
        dropConnection(); // an idle kept-alive connection that the server closed
        return;
    }
    const QString why = m_socket->error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("Connection closed")
                            : m_socket->errorString();
    if (m_socket->bytesAvailable() > 0) onSocketData();
    if (m_phase == Phase::Ended) return;
    if (m_parser.endOfInput()) {
        parseResponse();
        return;
    }
    m_transportError = why;
    finishExchange(false);
}

void THttpCli::parseResponse() {
    while (m_phase != Phase::Ended) {
        QByteArrayView body;
        switch (m_parser.next(&body)) {
        case HttpResponseParser::Step::NeedMore:
            return;
        case HttpResponseParser::Step::Head:
            takeHead();
            break;
        case HttpResponseParser::Step::Body:
            deliver(body.data(), body.size());
            break;
        case HttpResponseParser::Step::Complete:
            finishExchange(true);
            return;
        case HttpResponseParser::Step::Failed:
            if (m_parser.error() == HttpResponseParser::Error::BodyTooLarge) {
                m_capped = true;
                dropConnection();
                m_phase = Phase::Ended;
                return;
            }
            m_transportError = m_parser.errorText();
            finishExchange(false);
            return;
        }
    }
}

void THttpCli::takeHead() {
    const HttpResponseParser::Head& head = m_parser.head();
    m_status = head.code;
    m_reasonPhrase = QString::fromLatin1(head.reason);
    m_location = head.value("location");
    m_discardBody = isRedirect(head.code) && !m_location.isEmpty();
    // A redirect's body goes nowhere, so it is not held to the cap.
    if (m_discardBody) m_parser.setBodyLimit(std::numeric_limits<qint64>::max());
}

void THttpCli::deliver(const char* data, qint64 size) {
    if (m_discardBody || size <= 0) return;
    qint64 n = size;
    const bool over = m_rcvd + n > m_bodyLimit;
    if (over) n = std::max<qint64>(0, m_bodyLimit - m_rcvd);
    if (n > 0 && m_stream && m_stream->write(data, n) != n) {
        m_writeFailed = true;
        dropConnection();
        m_phase = Phase::Ended;
        return;
    }
    m_rcvd += n;
    if (over) {
        m_capped = true;
        dropConnection();
        m_phase = Phase::Ended;
    }
}

void THttpCli::finishExchange(bool complete) {
    m_phase = Phase::Ended;
    // What follows a complete response unasked would be taken for the next one's.
    if (!complete || !m_parser.head().keepAlive || m_parser.hasExcess() ||
        (m_socket && m_socket->bytesAvailable() > 0))
        dropConnection();
}

// ---- other schemes through Qt's manager ----

void THttpCli::applyProxy() {
    QNetworkProxy wanted(QNetworkProxy::NoProxy);
    const QString host = m_proxy.trimmed();
    if (!host.isEmpty()) {
        bool ok = false;
        const int port = m_proxyPort.trimmed().toInt(&ok);
        wanted = QNetworkProxy(QNetworkProxy::HttpProxy, host, static_cast<quint16>(ok ? port : 80));
    }
    // Setting the same proxy again would only cost the kept-alive connections.
    const QNetworkProxy current = m_manager->proxy();
    if (current.type() != wanted.type() || current.hostName() != wanted.hostName() ||
        current.port() != wanted.port())
        m_manager->setProxy(wanted);
}

void THttpCli::onReplyData() {
    if (!m_reply || m_capped || m_writeFailed || !m_reply->isOpen()) return;
    const QByteArray chunk = m_reply->readAll();
    deliver(chunk.constData(), chunk.size());
    if (m_capped || m_writeFailed) m_reply->abort();
}

void THttpCli::getOverManager(const QUrl& url) {
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    applyProxy();
    m_pending = true;
    m_done = false;
    m_discardBody = false;

    QNetworkRequest request{url};
    if (!m_agent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, m_agent);
    if (!m_accept.isEmpty()) request.setRawHeader("Accept", m_accept.toLatin1());
    if (m_noCache) {
        request.setRawHeader("Pragma", "no-cache");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }

    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &THttpCli::onReplyData);
    connect(m_reply, &QNetworkReply::finished, this, [this] { m_done = true; });
    while (!m_done && !m_reply->isFinished())
        waitForEvents();
    onReplyData();

    std::unique_ptr<QNetworkReply> reply(m_reply);
    m_reply = nullptr;
    m_pending = false;
    reply->disconnect(this);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_status = code.isValid() ? code.toInt() : 0;
    m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = reply->error();
    raiseOutcome(isTransportError(error) || (m_status == 0 && error != QNetworkReply::NoError),
                 reply->errorString());
}

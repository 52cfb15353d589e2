/*
 * Carries a call through Qt's network access manager, one reply per hop, while looking synchronous
 * to the caller. get() sets the proxy and repeats exchange() until no further address comes back;
 * exchange() runs the event loop until the reply finishes, with onData() passing body bytes to the
 * Call as they arrive. m_call and m_reply are set only during an exchange, which is how abort()
 * and onData() know whether there is anything to act on.
 */
#include "platform/HttpCliManager.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Failures of the connection itself (refused, closed early, proxy trouble,
// broken protocol), as opposed to a server that answered with an error status.
bool isTransportError(QNetworkReply::NetworkError e) {
    const int n = static_cast<int>(e);
    // Qt groups its error codes by range: 1 to 99 connection, 101 to 199 proxy, 301 to 399
    // protocol. Content and server errors fall outside these, so a 404 or 500 keeps its status as
    // the result. A proxy asking for a login is left out too, because it answers with a status of
    // its own.
    if (n >= 1 && n <= 99) return true;
    if (n >= 101 && n <= 199) return e != QNetworkReply::ProxyAuthenticationRequiredError;
    return n >= 301 && n <= 399;
}

} // namespace

HttpCliManager::HttpCliManager(QObject* parent) : QObject(parent) {}

HttpCliManager::~HttpCliManager() {
    if (m_reply) {
        // Disconnected first, because abort() emits finished at once and would call back into an
        // object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
}

void HttpCliManager::applyProxy(const httpCli::Call& call) {
    if (!m_manager) {
        m_manager = std::make_unique<QNetworkAccessManager>();
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    QNetworkProxy wanted(QNetworkProxy::NoProxy);
    if (call.viaProxy())
        wanted = QNetworkProxy(QNetworkProxy::HttpProxy, call.proxy.trimmed(), call.proxyPortNumber());
    // Setting the same proxy again would only cost the kept-alive connections.
    const QNetworkProxy current = m_manager->proxy();
    if (current.type() != wanted.type() || current.hostName() != wanted.hostName() ||
        current.port() != wanted.port())
        m_manager->setProxy(wanted);
}

void HttpCliManager::abort() {
    if (!m_reply || m_done) return;
    m_call->aborted = true;
    m_reply->abort();
}

bool HttpCliManager::redirecting() const {
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() && httpCli::isRedirect(code.toInt()) && m_reply->hasRawHeader("Location");
}

void HttpCliManager::onData() {
    // An abort closes the reply and can bring this slot in again; these checks keep bytes after a
    // cut-off or a refused write from reaching the stream.
    if (!m_reply || m_call->capped || m_call->writeFailed || !m_reply->isOpen()) return;
    const QByteArray chunk = m_reply->readAll();
    // A redirect's body goes nowhere.
    if (redirecting()) return;
    if (!m_call->take(chunk.constData(), chunk.size())) m_reply->abort();
}

void HttpCliManager::get(httpCli::Call& call, const QUrl& first) {
    applyProxy(call);
    QUrl url = first;
    for (;;) {
        const std::optional<QUrl> next = exchange(call, url);
        if (!next) return;
        url = *next;
    }
}

std::optional<QUrl> HttpCliManager::exchange(httpCli::Call& call, const QUrl& url) {
    m_call = &call;
    m_done = false;

    QNetworkRequest request{url};
    // Redirects are followed here, by the client's own rule: the manager would follow file: and data: too.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!call.agent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, call.agent);
    if (!call.accept.isEmpty()) request.setRawHeader("Accept", call.accept.toLatin1());
    if (call.noCache) {
        request.setRawHeader("Pragma", "no-cache");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }

    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpCliManager::onData);
    connect(m_reply, &QNetworkReply::finished, this, [this] { m_done = true; });
    while (!m_done && !m_reply->isFinished())
        httpCli::waitForEvents();
    // Picks up what is still buffered when the reply finishes; without it the tail of the body
    // could be lost.
    onData();

    std::unique_ptr<QNetworkReply> reply(m_reply);
    // Asked before m_reply is cleared, since redirecting() reads through it.
    const bool redirect = redirecting();
    m_reply = nullptr;
    m_call = nullptr;
    reply->disconnect(this);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    call.status = code.isValid() ? code.toInt() : 0;
    call.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = reply->error();
    // Must come before the error test: stopping the reply ourselves leaves it with a cancelled
    // error, code 5, which would count as a transport failure.
    if (call.aborted || call.capped || call.writeFailed) return std::nullopt;
    if (isTransportError(error) || (call.status == 0 && error != QNetworkReply::NoError)) {
        call.failTransport(reply->errorString());
        return std::nullopt;
    }
    if (!redirect) return std::nullopt;
    const int status = call.status;
    // The redirect's status is not the call's result, so a refused redirect ends with status 0 and
    // its number only in the error text.
    call.status = 0;
    call.reason.clear();
    // Starting from 5, five redirects pass and the sixth finds 0 and fails. Hops already followed
    // over plain http have used up the same allowance.
    if (call.redirectsLeft-- <= 0) {
        call.failTransport(QStringLiteral("Too many redirects (more than %1)").arg(httpCli::kMaxRedirects));
        return std::nullopt;
    }
    QString why;
    std::optional<QUrl> to = httpCli::redirectTarget(url, reply->rawHeader("Location"), &why);
    if (!to) call.failTransport(QStringLiteral("%1 %2").arg(status).arg(why));
    return to;
}

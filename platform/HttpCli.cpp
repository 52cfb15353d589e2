#include "platform/HttpCli.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>

namespace {

// Failures of the connection itself (refused, closed early, proxy trouble,
// broken protocol), as opposed to a server that answered with an error status.
bool isTransportError(QNetworkReply::NetworkError e) {
    const int n = static_cast<int>(e);
    if (n >= 1 && n <= 99) return true;
    if (n >= 101 && n <= 199) return e != QNetworkReply::ProxyAuthenticationRequiredError;
    return n >= 301 && n <= 399;
}

QString abortedReason() { return QStringLiteral("Connection aborted on request"); }

} // namespace

EHttpException::EHttpException(int statusCode, const QString& reasonPhrase)
    : std::runtime_error(QStringLiteral("%1 %2").arg(statusCode).arg(reasonPhrase).toStdString()),
      m_code(statusCode), m_reason(reasonPhrase) {}

THttpCli::THttpCli(QObject* parent) : QObject(parent), m_manager(std::make_unique<QNetworkAccessManager>()) {
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

THttpCli::~THttpCli() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
}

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

void THttpCli::onReadyRead() {
    if (!m_reply || m_capped || m_writeFailed || !m_reply->isOpen()) return;
    QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty()) return;
    bool over = false;
    if (m_rcvd + chunk.size() > m_bodyLimit) {
        chunk.truncate(static_cast<qsizetype>(std::max<qint64>(0, m_bodyLimit - m_rcvd)));
        over = true;
    }
    if (!chunk.isEmpty() && m_stream) {
        if (m_stream->write(chunk) != chunk.size()) {
            m_writeFailed = true;
            m_reply->abort();
            return;
        }
    }
    m_rcvd += chunk.size();
    if (over) {
        m_capped = true;
        m_reply->abort();
    }
}

void THttpCli::Get() {
    if (m_reply) throw std::logic_error("THttpCli::Get while a request is pending");
    m_done = m_aborted = m_capped = m_writeFailed = m_complete = false;
    m_status = 0;
    m_reasonPhrase.clear();
    m_rcvd = 0;
    applyProxy();

    QNetworkRequest request{QUrl(m_url)};
    if (!m_agent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, m_agent);
    if (!m_accept.isEmpty()) request.setRawHeader("Accept", m_accept.toLatin1());
    if (m_noCache) {
        request.setRawHeader("Pragma", "no-cache");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }

    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &THttpCli::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, [this] { m_done = true; });
    // A nested exec() would return at once once the application has been
    // told to quit (the unattended window closed mid-run), so wait by hand.
    while (!m_done && !m_reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    onReadyRead();

    std::unique_ptr<QNetworkReply> reply(m_reply);
    m_reply = nullptr;
    reply->disconnect(this);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    m_status = code.isValid() ? code.toInt() : 0;
    m_reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const QNetworkReply::NetworkError error = reply->error();

    if (m_writeFailed) {
        const QString why = m_stream ? m_stream->errorString() : QString();
        throw std::runtime_error(QStringLiteral("Cannot write the received body: %1").arg(why).toStdString());
    }
    if (m_aborted) throw EHttpException(kAbortedStatus, abortedReason());
    if (m_capped)
        throw EHttpException(kAbortedStatus,
                             QStringLiteral("Body cut off after %1 bytes").arg(m_bodyLimit));
    if (isTransportError(error) || (m_status == 0 && error != QNetworkReply::NoError))
        throw EHttpException(kAbortedStatus, reply->errorString());
    m_complete = true;
    if (m_status >= 400) throw EHttpException(m_status, m_reasonPhrase);
}

void THttpCli::Abort() {
    if (!m_reply || m_done) return;
    m_aborted = true;
    m_reply->abort();
}

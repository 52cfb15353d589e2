#include "platform/HttpCli.h"

#include "platform/HttpCliManager.h"
#include "platform/HttpCliSocket.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QUrl>
#include <algorithm>

namespace httpCli {

void waitForEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool isRedirect(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool isFetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

std::optional<QUrl> redirectTarget(const QUrl& from, QByteArrayView location, QString* why) {
    auto refuse = [why](const QString& text) -> std::optional<QUrl> {
        if (why) *why = text;
        return std::nullopt;
    };
    const QByteArray raw = location.toByteArray().trimmed();
    if (raw.isEmpty()) return refuse(QStringLiteral("Redirect without a location"));
    const QUrl relative = QUrl::fromEncoded(raw, QUrl::StrictMode);
    if (!relative.isValid()) return refuse(QStringLiteral("Redirect to an invalid address"));
    const QUrl to = from.resolved(relative);
    if (!isFetchable(to))
        return refuse(QStringLiteral("Redirect to %1 refused: only http and https are followed")
                          .arg(to.scheme().isEmpty() ? QStringLiteral("an address without a host")
                                                     : to.scheme().toLower() + QLatin1Char(':')));
    if (from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return refuse(QStringLiteral("Redirect from https to http refused"));
    return to;
}

void Call::clearOutcome() {
    redirectsLeft = kMaxRedirects;
    status = 0;
    reason.clear();
    received = 0;
    aborted = capped = writeFailed = transportFailed = false;
    transportError.clear();
}

quint16 Call::proxyPortNumber() const {
    bool ok = false;
    const int port = proxyPort.trimmed().toInt(&ok);
    return static_cast<quint16>(ok && port > 0 && port < 65536 ? port : 80);
}

namespace {
// A short write (a disk that fills up) says nothing of why; the write of the rest then fails
// with the system's reason, which the stream keeps for the message.
bool writeWhole(QIODevice& out, const char* data, qint64 size) {
    while (size > 0) {
        const qint64 w = out.write(data, size);
        if (w <= 0) return false;
        data += w;
        size -= w;
    }
    return true;
}
} // namespace

bool Call::take(const char* data, qint64 size) {
    if (size <= 0) return true;
    qint64 n = size;
    const bool over = received + n > bodyLimit;
    if (over) n = std::max<qint64>(0, bodyLimit - received);
    if (n > 0 && stream && !writeWhole(*stream, data, n)) {
        writeFailed = true;
        return false;
    }
    received += n;
    if (over) capped = true;
    return !over;
}

} // namespace httpCli

EHttpException::EHttpException(int statusCode, const QString& reasonPhrase)
    : std::runtime_error(QStringLiteral("%1 %2").arg(statusCode).arg(reasonPhrase).toStdString()),
      m_code(statusCode), m_reason(reasonPhrase) {}

THttpCli::THttpCli(QObject* parent) : QObject(parent) {}

THttpCli::~THttpCli() = default;

int THttpCli::connectionsOpened() const {
    return m_socket ? m_socket->connectionsOpened() : 0;
}

void THttpCli::Get() {
    if (m_pending) throw std::logic_error("THttpCli::Get while a request is pending");
    m_call.clearOutcome();
    m_complete = false;
    m_pending = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_pending};
    std::optional<QUrl> elsewhere = QUrl(m_url);
    if (!httpCli::isFetchable(*elsewhere)) {
        // The manager would read file: and data: addresses and the like; the client asks only servers.
        m_call.failTransport(QStringLiteral("Not an http or https address: %1").arg(m_url.left(200)));
        elsewhere.reset();
    } else if (elsewhere->scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
               !elsewhere->host().isEmpty()) {
        if (!m_socket) m_socket = std::make_unique<HttpCliSocket>();
        elsewhere = m_socket->get(m_call, *elsewhere);
    }
    if (elsewhere) {
        if (!m_manager) m_manager = std::make_unique<HttpCliManager>();
        m_manager->get(m_call, *elsewhere);
    }
    m_pending = false;
    raiseOutcome();
}

void THttpCli::Abort() {
    if (!m_pending) return;
    if (m_manager) m_manager->abort();
    if (m_socket) m_socket->abort();
}

void THttpCli::SendAhead(const QString& address) {
    if (m_pending || !m_socket) return;
    m_socket->sendAhead(m_call, QUrl(address));
}

void THttpCli::DropAhead() {
    if (m_socket) m_socket->dropAhead();
}

void THttpCli::raiseOutcome() {
    if (m_call.writeFailed) {
        const QString why = m_call.stream ? m_call.stream->errorString() : QString();
        throw std::runtime_error(QStringLiteral("Cannot write the received body: %1").arg(why).toStdString());
    }
    if (m_call.aborted) throw EHttpException(kAbortedStatus, QStringLiteral("Connection aborted on request"));
    if (m_call.capped)
        throw EHttpException(kAbortedStatus,
                             QStringLiteral("Body cut off after %1 bytes").arg(m_call.bodyLimit));
    if (m_call.transportFailed) throw EHttpException(kAbortedStatus, m_call.transportError);
    m_complete = true;
    if (m_call.status >= 400) throw EHttpException(m_call.status, m_call.reason);
}

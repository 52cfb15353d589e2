/*
 * Runs one request at a time through transports that come from a separately loaded network module.
 * Get clears the last outcome, lets the transports work on m_call and leaves it to raiseOutcome to
 * turn what was recorded there into a normal return or an exception. Abort, SendAhead and
 * DropAhead pass to the same transports and do nothing before these exist.
 */
#include "platform/HttpCli.h"

#include "platform/HttpCliTransports.h"
#include "platform/ModuleLoader.h"

#include <QIODevice>
#include <QUrl>

EHttpException::EHttpException(int statusCode, const QString& reasonPhrase)
    : std::runtime_error(QStringLiteral("%1 %2").arg(statusCode).arg(reasonPhrase).toStdString()),
      m_code(statusCode), m_reason(reasonPhrase) {}

THttpCli::THttpCli(QObject* parent) : QObject(parent) {}

THttpCli::~THttpCli() = default;

int THttpCli::connectionsOpened() const {
    return m_net ? m_net->connectionsOpened() : 0;
}

// Loads on first need and keeps the transports; after a failure the next request tries again.
bool THttpCli::haveTransports() {
    if (m_net) return true;
    QString why;
    const auto make = reinterpret_cast<httpCli::MakeTransports>(modules::entryPoint(
        httpCli::kNetModuleFile, httpCli::kNetModuleEntry, httpCli::kNetModuleVersion, &why));
    if (make) m_net.reset(make());
    if (!m_net)
        m_call.failTransport(why.isEmpty() ? QStringLiteral("The network module made no transport") : why);
    return m_net != nullptr;
}

void THttpCli::Get() {
    if (m_pending) throw std::logic_error("THttpCli::Get while a request is pending");
    m_call.clearOutcome();
    m_complete = false;
    m_pending = true;
    // Ends the pending state even when a transport throws; a flag left set would make later calls
    // of Get raise logic_error.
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
        // A plain http address goes to getHttp first, and an address it returns is passed on to
        // getOther, which takes https directly. Nothing returned means there is nothing more to
        // fetch.
        elsewhere = haveTransports() ? m_net->getHttp(m_call, *elsewhere) : std::nullopt;
    }
    if (elsewhere && haveTransports()) m_net->getOther(m_call, *elsewhere);
    m_pending = false;
    raiseOutcome();
}

void THttpCli::Abort() {
    if (!m_pending) return;
    if (m_net) m_net->abort();
}

void THttpCli::SendAhead(const QString& address) {
    if (m_pending || !m_net) return;
    m_net->sendAhead(m_call, QUrl(address));
}

void THttpCli::DropAhead() {
    if (m_net) m_net->dropAhead();
}

void THttpCli::raiseOutcome() {
    // The order decides which cause is reported when several flags are set; a write failure comes
    // first and is not an EHttpException.
    if (m_call.writeFailed) {
        const QString why = m_call.stream ? m_call.stream->errorString() : QString();
        throw std::runtime_error(QStringLiteral("Cannot write the received body: %1").arg(why).toStdString());
    }
    if (m_call.aborted) throw EHttpException(kAbortedStatus, QStringLiteral("Connection aborted on request"));
    if (m_call.capped)
        throw EHttpException(kAbortedStatus,
                             QStringLiteral("Body cut off after %1 bytes").arg(m_call.bodyLimit));
    if (m_call.transportFailed) throw EHttpException(kAbortedStatus, m_call.transportError);
    // Set before the status test: a 404 raises, yet counts as a completed answer.
    m_complete = true;
    if (m_call.status >= 400) throw EHttpException(m_call.status, m_call.reason);
}

/*
 * Holds the rules both transports share: which addresses may be fetched, where a redirect leads,
 * and how body bytes are counted and passed on. A transport hands each piece of body to take() and
 * stops at the first false; the flags set on the Call then tell a full limit from a stream that
 * refused the bytes.
 */
#include "platform/HttpCliCall.h"

#include <QCoreApplication>
#include <QIODevice>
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
    // A Location that is only a path takes scheme and host from the address that redirected, so
    // the checks below must look at the resolved address.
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

// Resets only the outcome and the redirect allowance; the settings and the stream stay for the
// next request.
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
    // The range is tested before the cast, which would otherwise wrap 65537 to port 1. Text such
    // as "abc", "0" or "70000" gives 80.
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
    // With a limit of 100 and 90 received, a piece of 20 is cut to 10: those are written, received
    // becomes 100 and the transfer is capped. A piece of exactly 10 fills the limit without
    // capping.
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

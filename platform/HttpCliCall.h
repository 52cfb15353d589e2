// One GET of THttpCli as its transports see it: what is asked, where the body
// goes and how far it got. The client fills in the request, a transport
// carries it and records the outcome, the client turns that into a result.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <optional>

class QIODevice;

namespace httpCli {

inline constexpr qint64 kDefaultBodyLimit = 8 * 1024 * 1024;
// A listing server moves a page once or twice; a chain longer than this goes in circles.
inline constexpr int kMaxRedirects = 5;

// Runs the interface's events once, waiting for one when none is due.
void waitForEvents();
// A status that sends the client to the address in its Location header.
bool isRedirect(int code);
// Whether the client fetches that address at all: http or https with a host.
bool isFetchable(const QUrl& url);
// Where a redirect from `from` with that Location header leads, or nothing with the reason
// when it may not be followed: only to http and https, and from https only to https, so that
// a server can neither make the client read a local file (file:, data:, ...) nor take a
// protected exchange into the clear.
std::optional<QUrl> redirectTarget(const QUrl& from, QByteArrayView location, QString* why);

struct Call {
    // Asked.
    QString proxy; // empty: a direct connection
    QString proxyPort = QStringLiteral("80");
    QString agent;
    QString accept;
    bool noCache = false;
    QIODevice* stream = nullptr; // neither opened nor closed here
    qint64 bodyLimit = kDefaultBodyLimit;

    // How it went.
    int status = 0; // 0 without a response
    QString reason;
    qint64 received = 0;
    bool aborted = false;
    bool capped = false;
    bool writeFailed = false;
    bool transportFailed = false;
    QString transportError;
    int redirectsLeft = kMaxRedirects; // over the whole call, whichever transport follows them

    void clearOutcome();
    bool viaProxy() const { return !proxy.trimmed().isEmpty(); }
    // The proxy's port of the settings; 80 when that is no port.
    quint16 proxyPortNumber() const;
    // Hands body bytes to the stream within the cap; false when the transfer
    // must stop (cut off at the cap, or the stream refused them).
    bool take(const char* data, qint64 size);
    void failTransport(const QString& why) {
        transportFailed = true;
        transportError = why;
    }
};

} // namespace httpCli

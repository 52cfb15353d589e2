// One GET of THttpCli as its transports see it: what is asked, where the body
// goes and how far it got. The client fills in the request, a transport
// carries it and records the outcome, the client turns that into a result.
#pragma once

#include <QString>
#include <QtGlobal>

class QIODevice;

namespace httpCli {

inline constexpr qint64 kDefaultBodyLimit = 8 * 1024 * 1024;
inline constexpr int kMaxRedirects = 50; // as many as Qt's manager follows

// Runs the interface's events once, waiting for one when none is due.
void waitForEvents();
// A status that sends the client to the address in its Location header.
bool isRedirect(int code);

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

// The download run's HTTP client: a synchronous GET that keeps the interface
// alive while it waits, through an optional HTTP proxy, with the body written
// to a device as it arrives. Plain http addresses go over a persistent
// HTTP/1.1 connection of the client's own, on the interface thread
// (HttpCliSocket); other schemes (https) go through Qt's network access
// manager (HttpCliManager). Both are in the network module, loaded at the
// first fetch; a module that cannot be loaded fails that fetch.
#pragma once

#include "platform/HttpCliCall.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

class QIODevice;
namespace httpCli {
class Transports;
}

// A request that did not end well: a status of 400 or more, an abort, a body
// over the limit or a connection that failed or broke off. A transfer that
// was cut short carries the status 404, as an aborted request does.
class EHttpException : public std::runtime_error {
public:
    EHttpException(int statusCode, const QString& reasonPhrase);
    int statusCode() const { return m_code; }
    const QString& reasonPhrase() const { return m_reason; }

private:
    int m_code;
    QString m_reason;
};

class THttpCli : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultBodyLimit = httpCli::kDefaultBodyLimit;
    static constexpr int kAbortedStatus = 404;

    explicit THttpCli(QObject* parent = nullptr);
    ~THttpCli() override;

    void setUrl(const QString& url) { m_url = url; }
    const QString& url() const { return m_url; }
    // An empty host means a direct connection.
    void setProxy(const QString& host) { m_call.proxy = host; }
    void setProxyPort(const QString& port) { m_call.proxyPort = port; }
    const QString& proxy() const { return m_call.proxy; }
    const QString& proxyPort() const { return m_call.proxyPort; }
    void setAgent(const QString& agent) { m_call.agent = agent; }
    void setAccept(const QString& accept) { m_call.accept = accept; }
    void setNoCache(bool on) { m_call.noCache = on; }
    // Where the body goes; the client neither opens nor closes it.
    void setRcvdStream(QIODevice* stream) { m_call.stream = stream; }
    // Bytes of body accepted before the transfer is cut off.
    void setBodyLimit(qint64 bytes) { m_call.bodyLimit = bytes; }

    // Runs the request and returns when it has ended, processing the
    // interface's events meanwhile. Throws EHttpException (see above); a
    // device that refuses the body throws std::runtime_error.
    void Get();
    // Ends a pending request at once; it then fails with 404 "Connection
    // aborted on request". Does nothing when no request is pending.
    void Abort();

    // Asks for address on the kept-alive connection now, with the settings as
    // they stand, so that the server prepares it while the caller finishes with
    // the last answer; a Get of that address with the same settings then takes
    // it. Does nothing when that cannot be done (no idle connection to that
    // server, another scheme, a request pending).
    void SendAhead(const QString& address);
    // Forgets a request sent ahead that no Get will take.
    void DropAhead();

    bool busy() const { return m_pending; }
    // Of the last request: the status the server sent (0 without a
    // response), its reason phrase, the body bytes written, and whether the
    // transfer ran to its end (false when aborted, cut off or broken).
    int statusCode() const { return m_call.status; }
    const QString& reasonPhrase() const { return m_call.reason; }
    qint64 rcvdCount() const { return m_call.received; }
    bool transferComplete() const { return m_complete; }
    // Connections opened so far by the http path (a kept-alive one serves many requests).
    int connectionsOpened() const;

private:
    void raiseOutcome();
    // Loads the transports when first needed; false (the call failed with the reason) when they cannot be
    // had.
    bool haveTransports();

    QString m_url;
    httpCli::Call m_call; // the settings of the next request and the outcome of the last
    bool m_pending = false;
    bool m_complete = false;
    std::unique_ptr<httpCli::Transports> m_net; // made when first needed
};

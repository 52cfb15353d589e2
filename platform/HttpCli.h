// The download run's HTTP client: a synchronous GET that keeps the interface
// alive while it waits, through an optional HTTP proxy, with the body written
// to a device as it arrives. Plain http addresses go over a persistent
// HTTP/1.1 connection of the client's own, on the interface thread; other
// schemes (https) go through Qt's network access manager.
#pragma once

#include "platform/HttpResponseParser.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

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
    static constexpr qint64 kDefaultBodyLimit = 8 * 1024 * 1024;
    static constexpr int kAbortedStatus = 404;

    explicit THttpCli(QObject* parent = nullptr);
    ~THttpCli() override;

    void setUrl(const QString& url) { m_url = url; }
    const QString& url() const { return m_url; }
    // An empty host means a direct connection.
    void setProxy(const QString& host) { m_proxy = host; }
    void setProxyPort(const QString& port) { m_proxyPort = port; }
    const QString& proxy() const { return m_proxy; }
    const QString& proxyPort() const { return m_proxyPort; }
    void setAgent(const QString& agent) { m_agent = agent; }
    void setAccept(const QString& accept) { m_accept = accept; }
    void setNoCache(bool on) { m_noCache = on; }
    // Where the body goes; the client neither opens nor closes it.
    void setRcvdStream(QIODevice* stream) { m_stream = stream; }
    // Bytes of body accepted before the transfer is cut off.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }

    // Runs the request and returns when it has ended, processing the
    // interface's events meanwhile. Throws EHttpException (see above); a
    // device that refuses the body throws std::runtime_error.
    void Get();
    // Ends a pending request at once; it then fails with 404 "Connection
    // aborted on request". Does nothing when no request is pending.
    void Abort();

    bool busy() const { return m_pending; }
    // Of the last request: the status the server sent (0 without a
    // response), its reason phrase, the body bytes written, and whether the
    // transfer ran to its end (false when aborted, cut off or broken).
    int statusCode() const { return m_status; }
    const QString& reasonPhrase() const { return m_reasonPhrase; }
    qint64 rcvdCount() const { return m_rcvd; }
    bool transferComplete() const { return m_complete; }
    // Connections opened so far by the http path (a kept-alive one serves many requests).
    int connectionsOpened() const { return m_connectionsOpened; }

private:
    // How one exchange over the own connection ended.
    enum class Exchange { Done, Redirect, Retry };
    struct Endpoint {
        QString host;
        quint16 port = 0;
        bool operator==(const Endpoint&) const = default;
    };

    void getOverSocket(QUrl url, int redirectsLeft);
    Exchange exchange(const QUrl& url, bool mayRetry, QUrl* redirect);
    QByteArray requestHead(const QUrl& url) const;
    Endpoint endpointFor(const QUrl& url) const;
    void openConnection(const Endpoint& to);
    void dropConnection();
    void onSocketData();
    void onSocketClosed();
    void parseResponse();
    void takeHead();
    void deliver(const char* data, qint64 size);
    void finishExchange(bool complete);

    void getOverManager(const QUrl& url);
    void onReplyData();
    void applyProxy();
    void raiseOutcome(bool transportFailed, const QString& transportText);

    // The own connection and the state of the exchange on it.
    QTcpSocket* m_socket = nullptr; // child of this client
    Endpoint m_endpoint;
    bool m_socketReused = false;
    HttpResponseParser m_parser;
    enum class Phase { Waiting, Ended } m_phase = Phase::Ended;
    bool m_discardBody = false; // a redirect's body goes nowhere
    QByteArray m_location;
    bool m_gotBytes = false;  // anything of the response arrived
    QString m_transportError; // why the connection failed, when it did
    int m_connectionsOpened = 0;

    std::unique_ptr<QNetworkAccessManager> m_manager; // made when first needed
    QNetworkReply* m_reply = nullptr;
    bool m_pending = false;
    QIODevice* m_stream = nullptr;
    QString m_url;
    QString m_proxy;
    QString m_proxyPort = QStringLiteral("80");
    QString m_agent;
    QString m_accept;
    bool m_noCache = false;
    qint64 m_bodyLimit = kDefaultBodyLimit;

    bool m_done = false;
    bool m_aborted = false;
    bool m_capped = false;
    bool m_writeFailed = false;
    int m_status = 0;
    QString m_reasonPhrase;
    qint64 m_rcvd = 0;
    bool m_complete = false;
};

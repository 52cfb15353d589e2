// THttpCli's transport for http addresses: HTTP/1.1 over one connection of its
// own, kept alive from request to request, on the interface thread. Qt's
// manager hands every response over from a thread of its own and opens a
// connection per request when the server does not keep them; one GET after
// another over one kept-alive connection on this thread costs far less.
#pragma once

#include "platform/HttpCliCall.h"
#include "platform/HttpResponseParser.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <optional>

class QTcpSocket;

class HttpCliSocket : public QObject {
public:
    explicit HttpCliSocket(QObject* parent = nullptr);
    ~HttpCliSocket() override;

    // Runs the call to its end, following redirects within http, and records the
    // outcome in it. A redirect to https is handed back to be followed there; one
    // that may not be followed (see httpCli::redirectTarget) fails the call.
    std::optional<QUrl> get(httpCli::Call& call, QUrl url);
    // Ends the exchange under way at once (marking the call aborted); nothing otherwise.
    void abort();
    // Puts the request for url on the idle kept-alive connection now, so that the
    // server works on it while the caller is still busy with the last answer; the
    // next get() of the same request takes that answer. False (and nothing sent)
    // when there is no idle connection to that server.
    bool sendAhead(const httpCli::Call& call, const QUrl& url);
    // Forgets a request sent ahead that no get() will take, with its connection.
    void dropAhead();
    int connectionsOpened() const { return m_connectionsOpened; }

private:
    // How one exchange ended.
    enum class Exchange { Done, Redirect, Retry };
    struct Endpoint {
        QString host;
        quint16 port = 0;
        bool operator==(const Endpoint&) const = default;
    };

    Exchange exchange(const QUrl& url, bool mayRetry);
    static QByteArray requestHead(const httpCli::Call& call, const QUrl& url);
    static Endpoint endpointFor(const httpCli::Call& call, const QUrl& url);
    bool idleConnectionTo(const Endpoint& to) const;
    void openConnection(const Endpoint& to);
    void dropConnection();
    void onData();
    void onClosed();
    void parseResponse();
    void takeHead();
    void deliver(QByteArrayView body);
    // Stops the exchange with the connection dropped (aborted, cut off, refused by the stream).
    void stop();
    void finishExchange(bool complete);

    httpCli::Call* m_call = nullptr; // while get() runs
    QTcpSocket* m_socket = nullptr;  // child of this transport
    Endpoint m_endpoint;
    bool m_reused = false;
    int m_connectionsOpened = 0;
    HttpResponseParser m_parser;
    bool m_waiting = false;     // an exchange is under way
    bool m_discardBody = false; // a redirect's body goes nowhere
    QByteArray m_location;      // of a redirect
    bool m_gotBytes = false;    // anything of the response arrived
    QByteArray m_aheadHead;     // the request sent ahead and not yet taken, if any
};

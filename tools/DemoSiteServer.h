// The demo listing site on loopback: serves the generated pages over HTTP/1.1 on
// 127.0.0.1 with persistent connections, with switches for the faults a real
// site shows, and counts requests.
#pragma once

#include "tools/DemoSite.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QThread>
#include <QUrl>

#include <memory>
#include <optional>

class Clock;
class QTcpServer;
class QTcpSocket;

enum class DemoFault {
    None,
    NotFound,     // 404 with a body under 66 bytes
    ServerError,  // 500 with an HTML body of a few hundred bytes
    Stall,        // the request is read and nothing is ever answered (or after stallMs, the page)
    StallMidBody, // status, headers and half the page, then silence
    DropMidBody,  // status, headers with the full length, half the page, then the connection is closed
    ShortBody,    // 200 with a body under 66 bytes
    Oversized,    // 200 with the page padded by an HTML comment to oversizeBytes
};

struct DemoRequest {
    QByteArray method;
    QByteArray version; // "HTTP/1.1", "HTTP/1.0"
    QString path;       // the request target's path, "/tokyo/table/041507tb.htm"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray head; // the request line and headers as they came, without the blank line
    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
};

class DemoSiteServer : public QObject {
    Q_OBJECT
public:
    // clock gives "today" for the mmdd of an address; null uses the system clock.
    explicit DemoSiteServer(quint64 seed = 1, Clock* clock = nullptr, QObject* parent = nullptr);
    ~DemoSiteServer() override;

    // Listens on 127.0.0.1; port 0 takes a free port. False when the port cannot be bound.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>/", what the settings' URL should hold

    const DemoSite& site() const { return m_site; }
    void setPageSet(DemoPageSet set) { m_site = DemoSite(m_site.seed(), set); }

    // The listings of an area as an XMLTV document at "<base>xmltv/<code>.xml", covering the listing
    // days from kXmltvDaysBack before today to kXmltvDaysAhead after it (so every download span of
    // up to two weeks). The fault switches apply to it as to a page.
    static constexpr int kXmltvDaysBack = 8, kXmltvDaysAhead = 16;
    QString xmltvAddress(int area) const;
    static int xmltvArea(const QString& path); // -1 when the path is no XMLTV document's

    // Fault switches: a path switch ("/tokyo/table/041507tb.htm", or a full address) wins over the
    // global one. Safe to call from any thread.
    void setFault(DemoFault fault);
    void setFault(const QString& pathOrUrl, DemoFault fault);
    void clearFaults();
    // How long a Stall holds the request before the page is sent after all; negative: for ever.
    void setStallMs(int ms);
    void setOversizeBytes(qint64 bytes);
    // Whether a connection stays open for further requests when the client allows it (on by
    // default); off, every response ends with "Connection: close" and the connection closes.
    void setKeepAlive(bool on);
    // Connections accepted so far: with keep-alive, fewer than requests.
    int connectionCount() const;

    // What was asked, in order of arrival (complete requests only).
    int requestCount() const;
    int requestCount(const QString& pathOrUrl) const;
    QList<DemoRequest> requests() const;
    void resetRequests();

    // The day an address's mmdd stands for: that month and day in the year that puts it nearest to
    // today (so the current fortnight works across a new year); none when no year has that date.
    static std::optional<double> dayOfMmdd(const QString& mmdd, double today);
    // Area, day and band of a request path ".../<code>/table/<mmdd><band>tb.htm".
    struct Target {
        int area = -1;
        double day = 0;
        int band = -1;
    };
    std::optional<Target> resolve(const QString& path) const;

signals:
    // A complete request has been counted and is about to be answered (or stalled).
    void requestArrived(const QString& path);

private:
    // One client connection: bytes of requests not yet answered, and whether a response is still
    // under way (a stall, a streamed body) or the connection is closing, so later requests wait.
    struct Connection {
        QByteArray buffer;
        bool busy = false;
        bool closing = false;
    };
    enum class After { KeepOpen, Close, Busy };

    void onNewConnection();
    void serveBuffered(QTcpSocket* socket);
    After answer(QTcpSocket* socket, const DemoRequest& request);
    After sendPage(QTcpSocket* socket, const DemoRequest& request, DemoFault fault, const QByteArray& body);
    After reply(QTcpSocket* socket, const DemoRequest& request, int code, const QByteArray& body);
    void finishBusy(QTcpSocket* socket, After after);
    bool keepsAlive(const DemoRequest& request) const;
    QByteArray cachedPage(const Target& target);
    QByteArray cachedXmltv(int area);
    static QString normalisedPath(const QString& pathOrUrl);
    DemoFault faultFor(const QString& path) const;
    double today() const;

    DemoSite m_site;
    Clock* m_clock;
    std::unique_ptr<Clock> m_ownClock;
    QTcpServer* m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    // Pages once made, as a real site serves stored files: making one costs far more than sending it.
    QHash<QString, QByteArray> m_pageCache;
    qint64 m_pageCacheBytes = 0;

    mutable QMutex m_mutex; // guards everything below: switches and counters may be set from other threads
    DemoFault m_fault = DemoFault::None;
    QHash<QString, DemoFault> m_pathFaults;
    int m_stallMs = -1;
    qint64 m_oversizeBytes = 8 * 1024 * 1024;
    bool m_keepAlive = true;
    int m_connectionCount = 0;
    QList<DemoRequest> m_requests;
};

// The server on a thread of its own, for benchmarks and whole-program runs in which the
// client's thread may block. The switches of server() are thread-safe; do not call listen().
class DemoSiteThread {
public:
    explicit DemoSiteThread(quint64 seed = 1);
    ~DemoSiteThread();
    bool start(quint16 port = 0); // blocks until the server listens or failed to
    DemoSiteServer& server() { return *m_server; }
    QString baseUrl() const { return m_server->baseUrl(); }

private:
    QThread m_thread;
    DemoSiteServer* m_server; // lives in m_thread, deleted there when the thread finishes
};

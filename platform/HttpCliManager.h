// THttpCli's transport for every scheme but plain http (https above all):
// Qt's network access manager, made when first needed, with the proxy of the
// settings and no other.
#pragma once

#include "platform/HttpCliCall.h"

#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

class HttpCliManager : public QObject {
public:
    explicit HttpCliManager(QObject* parent = nullptr);
    ~HttpCliManager() override;

    // Runs the call to its end, following redirects by httpCli::redirectTarget, and records the
    // outcome in it.
    void get(httpCli::Call& call, const QUrl& url);
    // Ends the reply under way at once (marking the call aborted); nothing otherwise.
    void abort();

private:
    void applyProxy(const httpCli::Call& call);
    // One request; the address a redirect leads on to, if it is to be followed.
    std::optional<QUrl> exchange(httpCli::Call& call, const QUrl& url);
    bool redirecting() const;
    void onData();

    std::unique_ptr<QNetworkAccessManager> m_manager;
    httpCli::Call* m_call = nullptr; // while get() runs
    QNetworkReply* m_reply = nullptr;
    bool m_done = false;
};

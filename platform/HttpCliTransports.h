// THttpCli's transports as the client sees them. They are the only users of
// Qt's network library and live in a module of their own (plumora_net), which
// the client loads at its first fetch.
#pragma once

#include "platform/HttpCliCall.h"

#include <QUrl>
#include <optional>

namespace httpCli {

// Bumped whenever this interface or Call changes, so that a stale module is refused.
inline constexpr int kNetModuleVersion = 1;
inline constexpr const char* kNetModuleFile = "plumora_net.so";
inline constexpr const char* kNetModuleEntry = "plumora_net_create";

class Transports {
public:
    virtual ~Transports() = default;
    // Over the client's own kept-alive connection (see HttpCliSocket::get).
    virtual std::optional<QUrl> getHttp(Call& call, const QUrl& url) = 0;
    // Through Qt's network access manager (see HttpCliManager::get).
    virtual void getOther(Call& call, const QUrl& url) = 0;
    virtual void abort() = 0;
    // False when nothing was sent (no http connection made yet, none idle to that server).
    virtual bool sendAhead(const Call& call, const QUrl& url) = 0;
    virtual void dropAhead() = 0;
    virtual int connectionsOpened() const = 0;
};

// The module's entry point: a new set of transports, owned by the caller.
using MakeTransports = Transports* (*)();

} // namespace httpCli

// The network module's entry points: THttpCli's transports, made when first needed.
#include "platform/HttpCliManager.h"
#include "platform/HttpCliSocket.h"
#include "platform/HttpCliTransports.h"

#include <memory>

namespace {

// Creates each transport on first use and keeps it for later calls, so that its kept-alive
// connections survive from one request to the next.
class NetTransports final : public httpCli::Transports {
public:
    std::optional<QUrl> getHttp(httpCli::Call& call, const QUrl& url) override {
        if (!m_socket) m_socket = std::make_unique<HttpCliSocket>();
        return m_socket->get(call, url);
    }
    void getOther(httpCli::Call& call, const QUrl& url) override {
        if (!m_manager) m_manager = std::make_unique<HttpCliManager>();
        m_manager->get(call, url);
    }
    // Needs no record of which transport is running, as each ignores an abort when it has nothing
    // under way.
    void abort() override {
        if (m_manager) m_manager->abort();
        if (m_socket) m_socket->abort();
    }
    bool sendAhead(const httpCli::Call& call, const QUrl& url) override {
        // Never creates the socket transport: without one there is no idle connection to send on,
        // so the answer is false.
        return m_socket && m_socket->sendAhead(call, url);
    }
    void dropAhead() override {
        if (m_socket) m_socket->dropAhead();
    }
    int connectionsOpened() const override { return m_socket ? m_socket->connectionsOpened() : 0; }

private:
    std::unique_ptr<HttpCliSocket> m_socket;
    std::unique_ptr<HttpCliManager> m_manager;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int plumora_module_version() {
    return httpCli::kNetModuleVersion;
}

// C linkage keeps the symbol name unmangled. The object is allocated here and passes to the
// caller, who must delete it.
extern "C" __attribute__((visibility("default"))) httpCli::Transports* plumora_net_create() {
    return new NetTransports;
}

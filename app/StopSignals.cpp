#include "app/StopSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t g_received = 0;
int g_pipe[2] = {-1, -1};

// Only async-signal-safe calls in here.
extern "C" void onStopSignal(int sig) {
    if (g_received != 0) {
        // The second request: the default action, at once.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_received = sig;
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_pipe[1] >= 0) {
        const ssize_t n = ::write(g_pipe[1], &byte, 1);
        (void)n; // a full pipe already holds a byte that wakes the notifier
    }
    errno = saved;
}

} // namespace

void StopSignals::install() {
    if (g_pipe[0] >= 0) return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return; // without the pipe the signals keep their default action
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls go on by themselves: the handler changes nothing they rely on.
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
}

int StopSignals::received() {
    return static_cast<int>(g_received);
}

QString StopSignals::signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    install();
    if (g_pipe[0] < 0) return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
}

StopSignals::~StopSignals() = default;

void StopSignals::readPipe() {
    unsigned char buffer[16];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    const int sig = received();
    if (sig == 0 || m_told) return;
    m_told = true;
    emit stopRequested(sig);
}

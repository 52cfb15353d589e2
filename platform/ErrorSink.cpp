/*
 * Keeps error receivers as a stack where only the newest gets a report; without one the message is
 * dropped.
 */
#include "platform/ErrorSink.h"

#include <algorithm>

int ErrorSinks::push(Sink sink) {
    m_sinks.push_back({m_next, std::move(sink)});
    return m_next++;
}

// Ids allow removal in any order.
void ErrorSinks::remove(int id) {
    m_sinks.erase(std::remove_if(m_sinks.begin(), m_sinks.end(), [id](const Entry& e) { return e.id == id; }),
                  m_sinks.end());
}

void ErrorSinks::report(const QString& message) const {
    if (!m_sinks.empty() && m_sinks.back().sink) m_sinks.back().sink(message);
}

// Where errors that no handler caught go: the window that currently takes
// that role (status-bar tooltip, download window, scan label) or nowhere.
#pragma once

#include <QString>
#include <functional>
#include <vector>

class ErrorSinks {
public:
    using Sink = std::function<void(const QString&)>;
    // The most recently pushed sink receives reports until it is removed.
    int push(Sink sink);
    void remove(int id);
    void report(const QString& message) const;
    bool empty() const { return m_sinks.empty(); }

private:
    struct Entry {
        int id;
        Sink sink;
    };
    std::vector<Entry> m_sinks;
    int m_next = 1;
};

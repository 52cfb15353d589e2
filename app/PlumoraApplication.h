// The application object: every event passes through notify, which catches
// the exceptions that no handler caught and hands their text to the error sinks.
#pragma once

#include <QApplication>
#include <functional>

class ErrorSinks;

// Runs call; an exception that escapes it goes to the current error sink as text
// (to the terminal when no window takes errors) and the result is false.
bool callReportingExceptions(const std::function<bool()>& call, ErrorSinks& errors);

class PlumoraApplication final : public QApplication {
    Q_OBJECT
public:
    PlumoraApplication(int& argc, char** argv, ErrorSinks& errors);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    ErrorSinks& m_errors;
};

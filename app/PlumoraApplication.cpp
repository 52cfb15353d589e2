#include "app/PlumoraApplication.h"

#include "platform/ErrorSink.h"
#include "platform/JapaneseLocale.h"

#include <exception>

namespace {
void reportUnexpected(ErrorSinks& errors, const QString& message) {
    // No window takes errors at the moment (start-up, shut-down): the terminal still sees it.
    if (errors.empty()) qWarning("%s", qPrintable(message));
    errors.report(message);
}
} // namespace

bool callReportingExceptions(const std::function<bool()>& call, ErrorSinks& errors) {
    try {
        return call();
    } catch (const std::exception& e) {
        reportUnexpected(errors, QString::fromUtf8(e.what()));
    } catch (...) {
        reportUnexpected(errors, QStringLiteral("予期しないエラーが発生しました"));
    }
    return false;
}

PlumoraApplication::PlumoraApplication(int& argc, char** argv, ErrorSinks& errors)
    : QApplication(argc, argv), m_errors(errors) {
    useJapaneseLocale(*this);
    // The menu entry's name without ".desktop": desktops match the window to the entry
    // (its icon and name in the task bar) by it.
    setDesktopFileName(QStringLiteral(PLUMORA_APP_ID));
}

bool PlumoraApplication::notify(QObject* receiver, QEvent* event) {
    return callReportingExceptions([&] { return QApplication::notify(receiver, event); }, m_errors);
}

#include "app/RunSummary.h"

#include "platform/RunOutcome.h"

QString modeName(RunMode mode) {
    switch (mode) {
    case RunMode::Download:
        return QStringLiteral("/D");
    case RunMode::Scan:
        return QStringLiteral("/A");
    case RunMode::Main:
        break;
    }
    return QString();
}

int exitStatusOf(const RunOutcome& outcome) {
    switch (outcome.ending) {
    case RunOutcome::Ending::Finished:
        return outcome.failures > 0 ? exitStatus::kFinishedWithFailures : exitStatus::kFinished;
    case RunOutcome::Ending::TimeLimit:
        return exitStatus::kTimeLimit;
    case RunOutcome::Ending::Cancelled:
        return exitStatus::kCancelled;
    case RunOutcome::Ending::Error:
        return exitStatus::kError;
    }
    return exitStatus::kError;
}

QString summaryLine(RunMode mode, const RunOutcome& outcome) {
    QString how;
    switch (outcome.ending) {
    case RunOutcome::Ending::Finished:
        how = outcome.failures > 0 ? QStringLiteral("finished with failures") : QStringLiteral("finished");
        break;
    case RunOutcome::Ending::TimeLimit:
        how = QStringLiteral("ended early by the time limit");
        break;
    case RunOutcome::Ending::Cancelled:
        how = QStringLiteral("ended early by a cancel");
        break;
    case RunOutcome::Ending::Error:
        how = QStringLiteral("ended early by an error");
        break;
    }
    // One line, whatever the reason's text holds.
    QString why = outcome.why.simplified();
    if (!why.isEmpty()) how += QStringLiteral(" (") + why + QLatin1Char(')');
    QString line = QStringLiteral("Plumora ") + modeName(mode) + QStringLiteral(": ") + how;
    const QString counts = outcome.counts.simplified();
    if (!counts.isEmpty()) line += QStringLiteral(": ") + counts;
    return line;
}

QString anotherInstanceLine(RunMode mode) {
    return QStringLiteral("Plumora ") + modeName(mode) + QStringLiteral(": another instance is running");
}

/*
 * Turns an ended run into the two things its caller sees, the exit status and the one line on
 * stderr. The run's finish step in runPlumora passes the same outcome to summaryLine and
 * exitStatusOf, so their two switches over the ending must stay in agreement.
 */
#include "app/RunSummary.h"

#include "settings/RunOutcome.h"

QString modeName(RunMode mode) {
    switch (mode) {
    case RunMode::Download:
        return QStringLiteral("/D");
    case RunMode::Scan:
        return QStringLiteral("/A");
    case RunMode::Xmltv:
        return QStringLiteral("/XMLTV");
    case RunMode::Main:
        break;
    }
    return QString();
}

// Failures count only for a run that finished: one stopped by the time limit with 5 failures still
// gives 2. A cancel and a signal share status 3, and only the summary line tells them apart.
int exitStatusOf(const RunOutcome& outcome) {
    switch (outcome.ending) {
    case RunOutcome::Ending::Finished:
        return outcome.failures > 0 ? exitStatus::kFinishedWithFailures : exitStatus::kFinished;
    case RunOutcome::Ending::TimeLimit:
        return exitStatus::kTimeLimit;
    case RunOutcome::Ending::Cancelled:
    case RunOutcome::Ending::Signal:
        return exitStatus::kCancelled;
    case RunOutcome::Ending::Error:
        return exitStatus::kError;
    }
    return exitStatus::kError;
}

namespace {
// One line, whatever a reason's text holds: breaks and tabs become blanks, and the other control
// characters a visible escape (a NUL would end the line where a terminal or a log reads it).
QString oneLine(const QString& text) {
    QString out;
    // simplified() trims the ends and folds each run of white space into one blank, so "a\n\tb"
    // becomes "a b". Controls that are not white space reach the loop: an escape character comes
    // out as \x1b.
    for (const QChar c : text.simplified()) {
        // NUL is itself a control character, so it is tested first to get its short form.
        if (c == QChar(0))
            out += QStringLiteral("\\0");
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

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
    case RunOutcome::Ending::Signal:
        how = QStringLiteral("ended early by a signal");
        break;
    }
    const QString why = oneLine(outcome.why);
    // Tested after cleaning, so a reason of nothing but blanks adds no empty brackets.
    if (!why.isEmpty()) how += QStringLiteral(" (") + why + QLatin1Char(')');
    QString line = QStringLiteral("Plumora ") + modeName(mode) + QStringLiteral(": ") + how;
    const QString counts = oneLine(outcome.counts);
    if (!counts.isEmpty()) line += QStringLiteral(": ") + counts;
    return line;
}

QString anotherInstanceLine(RunMode mode) {
    return QStringLiteral("Plumora ") + modeName(mode) + QStringLiteral(": another instance is running");
}

// How an unattended run ("/D", "/A") ended, as its top window saw it. The
// start-up code hands one to the top window through AppContext, the window fills
// it before it closes, and start-up tells it as one line on stderr and as the
// program's exit status (app/RunSummary.h). Interactive runs have none.
#pragma once

#include <QString>

struct RunOutcome {
    enum class Ending {
        Finished,  // the work ran to its end
        TimeLimit, // a request took longer than the time limit
        Cancelled, // the user, a closed window or the system's suspend ended it
        Error,     // an error ended it
        Signal,    // the system asked the process to stop (SIGTERM, SIGINT, SIGHUP)
    };
    Ending ending = Ending::Finished;
    // What ended the run early, in a few words: an error's text, the address that stalled.
    QString why;
    // What the run did, as the line shows it: "135 pages fetched, 0 failed, 0 skipped, 15 day files written".
    QString counts;
    // Items that failed without ending the run (pages refused); a finished run with failures ends
    // with a status of its own.
    int failures = 0;

    void endEarly(Ending e, const QString& reason) {
        ending = e;
        why = reason;
    }
};

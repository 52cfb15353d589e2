// Start-up of the program: the run mode chosen by the first argument, and the
// composition root that creates the stores and providers and the one top window.
#pragma once

#include <QString>

class QWidget;

enum class RunMode { Download, Scan, Xmltv, Main };

// The first argument, blanks trimmed and upper-cased: "/D" downloads, "/A" scans, "/XMLTV"
// exports, anything else (or none) opens the main window.
RunMode runModeOf(const QString& firstArgument);

// Runs the program after the single-instance lock is taken; returns the exit status. The
// unattended modes end with one summary line on stderr and a status per outcome (RunSummary.h).
int runPlumora(int& argc, char** argv);

// The program's entry after its name is set: the single-instance lock, then runPlumora. A second
// instance ends at once, silently in the interactive mode, with its own line and status in the
// unattended ones.
int startPlumora(int& argc, char** argv);

// Moves the variable, when it is set, to the end of the environment with its value. The toolkit
// takes the desktop's start-up notification ids out of the environment while it starts, when
// the font thread reads the environment too: put last, their removal moves no other variable
// (FONTCONFIG_FILE, HOME, the XDG folders) under that thread's reads.
void putLastInEnvironment(const char* name);

// A window no one can see (off the screen) paints once, which starts an unattended window's work,
// and no more: each later paint would only cost the run's time.
void paintFirstTimeOnly(QWidget& window);

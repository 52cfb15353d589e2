// Start-up of the program: the run mode chosen by the first argument, and the
// composition root that creates the stores and providers and the one top window.
#pragma once

#include <QString>

enum class RunMode { Download, Scan, Main };

// The first argument, blanks trimmed and upper-cased: "/D" downloads, "/A" scans,
// anything else (or none) opens the main window.
RunMode runModeOf(const QString& firstArgument);

// Runs the program after the single-instance lock is taken; returns the exit status.
int runPlumora(int& argc, char** argv);

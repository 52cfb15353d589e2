// The command line's own conventions beside the run modes: the help and the
// version that a user asks any program for, and an option nobody knows. They are
// answered before the application object exists, so they need no display.
#pragma once

#include <QString>
#include <vector>

namespace cli {

// The status of a command line that was not understood (sysexits' EX_USAGE; the low
// statuses belong to the unattended runs' outcomes).
inline constexpr int kUsageStatus = 64;

enum class Request { Run, Help, Version, UnknownOption };

// What the program's first argument (Qt's own options already taken out) asks for.
// A run mode ("/D", "/A", "/XMLTV", anything not starting with '-', or none) runs.
Request requestOf(const QString& firstArgument);

// One exit status of the unattended runs as the usage and the README list it.
struct StatusLine {
    int status;
    const char* outcome;
};
const std::vector<StatusLine>& exitStatuses();

// The usage: the run modes, the options, the files, the exit statuses.
QString usageText();
// The program's name and version, with its rights holder.
QString versionText();
// The two lines for an unknown option.
QString unknownOptionText(const QString& option);

// Answers a help, version or unknown-option request on stdout or stderr; returns the exit
// status, or -1 when the command line asks for a run.
int answer(const QString& firstArgument);

} // namespace cli

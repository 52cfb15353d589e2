// What the composition root (app/) creates once and hands to every window:
// the stores, the clock, the error sinks and the platform providers.
#pragma once

#include <QString>

class RegistryStore;
class Clock;
class ErrorSinks;
class MainLink;
class Tones;
class PowerNotices;
struct RunOutcome;
class CalendarAutomation;

struct AppContext {
    RegistryStore& registry;
    Clock& clock;
    ErrorSinks& errors;
    // The first command-line argument, blanks trimmed (not upper-cased).
    QString firstArgument;
    // Default of DataPath ("the program's folder"), with a final separator.
    QString defaultDataPath;
    // The periodic list file.
    QString periodicListPath;
    // The main window, absent in the unattended modes.
    MainLink* mainWindow = nullptr;
    Tones* tones = nullptr;        // completion sound; null plays nothing
    PowerNotices* power = nullptr; // suspend/resume notices; null delivers none
    // The unattended modes: what the top window reports of its run; null in the interactive mode.
    RunOutcome* outcome = nullptr;
    // Creates "Outlook.Application" for the appointment component; null: no calendar.
    CalendarAutomation* automation = nullptr;

    bool interactive() const { return firstArgument.isEmpty(); }
};

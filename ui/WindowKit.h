// Pieces every window shares: the main window's open flag held for the
// window's lifetime, opening a window of a kind once, centring, loading the
// settings (defaults kept) and saving them with the failure reported, and the
// retry and notice boxes of the calendar saves.
#pragma once

#include "ui/MainLink.h"

#include <QString>
#include <functional>

class ErrorSinks;
class QPushButton;
class QWidget;
class TTVGuide;

// Sets the flag on the main window when created (if there is one) and clears it
// on release() or destruction, whichever comes first; never clears a flag it did
// not set.
class OpenFlagHold {
public:
    OpenFlagHold(MainLink* main, OpenFlag flag);
    ~OpenFlagHold();
    OpenFlagHold(const OpenFlagHold&) = delete;
    OpenFlagHold& operator=(const OpenFlagHold&) = delete;

    void release();
    bool held() const { return m_held; }

private:
    MainLink* m_main;
    OpenFlag m_flag;
    bool m_held = false;
};

struct AppContext;
// The main window as the parent of a secondary window, so that the window closes with
// it and the program ends when the main window does; null in the unattended modes.
QWidget* mainWindowWidget(const AppContext& ctx);

// Top = integer part of (screen height - window height) / 2, left likewise; the
// window's outer frame where the window system knows it.
void centreOnScreen(QWidget& window);
// The same over another window's frame (the main window); on the screen when
// there is none.
void centreOver(QWidget& window, const QWidget* over);

// Loads the stored settings into a window's settings object; when they cannot be
// read the object keeps its defaults (the window still opens). False then.
bool loadSettingsOrDefaults(TTVGuide& settings);

// Saves the given parts of the settings (TTVGuide::Part); a failure goes to the error sinks as its text
// instead of escaping. True when the save succeeded.
bool saveSettingsReporting(TTVGuide& settings, unsigned parts, ErrorSinks& errors);

// The warning box with Retry and Cancel that a failed calendar save shows;
// true for Retry.
bool askRetry(QWidget* parent, const QString& message);

// Creates a window of a kind and shows it without waiting, unless the main window's
// flag for that kind says one is open. The window sets and clears the flag itself.
// Returns the new window, or null when none was opened.
QWidget* openOnce(MainLink& main, OpenFlag flag, const std::function<QWidget*()>& create);

// How a window's logic shows a notice (the calendar save's invalid time): a
// message box in the interactive program, the error sinks in the unattended modes.
std::function<void(const QString&)> noticeBox(AppContext& ctx);

// A push button with its control name and hint that Enter in another control
// does not press (only the dialog's default button takes Enter).
QPushButton* addButton(const char* name, const QString& caption, const QString& hint, QWidget* parent);

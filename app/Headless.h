// What the program looks at before the application object exists: its own
// first argument among Qt's options, and whether a display can be reached, so
// that the unattended modes run on a timer or a server without one.
#pragma once

#include <QString>

namespace headless {

// The first argument that is not one of Qt's own options ("-platform offscreen",
// "-style=fusion", "--reverse", ...); empty when there is none.
QString firstProgramArgument(int argc, char** argv);

// A platform was named for the program: QT_QPA_PLATFORM, or a -platform option.
bool platformNamed(int argc, char** argv);

// An X server at DISPLAY accepts a connection, or a Wayland compositor listens at WAYLAND_DISPLAY.
bool displayReachable();

// Unattended: without a display (and no platform named) the offscreen platform is taken.
// Returns whether it was.
bool chooseOffscreenWithoutDisplay(int argc, char** argv);

// Unattended: Qt's and the plugins' debug, info and warning messages go nowhere (the run's one
// summary line says what matters); critical and fatal ones still show. A user who sets
// QT_LOGGING_RULES asks for messages and keeps them all.
void silenceQtMessages();

} // namespace headless

// Top-level windows made of a plain QWidget read to assistive technology as a
// client area; this makes them read as the windows they are.
#pragma once

// Installs the accessibility factory once; later calls do nothing.
void installWindowAccessibility();

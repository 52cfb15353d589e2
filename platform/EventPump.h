// Long jobs run on the interface thread and call this after each step so the
// window stays alive (handlers may run inside it).
#pragma once

void processPendingEvents();

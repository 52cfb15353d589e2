// The page set-up the user chose for printing the listing, kept in the
// settings under value names of its own.
#pragma once

#include <QString>

class RegistryStore;

struct PrintPage {
    QString pageSize = QStringLiteral("A4"); // the size's key as QPageSize names it
    bool landscape = false;
    int marginsMm[4] = {15, 15, 15, 15}; // left, top, right, bottom
};

// The stored choice, or the defaults for values that are missing or out of range.
PrintPage loadPrintPage(RegistryStore& registry);
// Writes the three values onto the settings as they stand; false when they cannot be written.
bool savePrintPage(RegistryStore& registry, const PrintPage& page);

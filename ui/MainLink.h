// The small interface through which secondary windows reach the main window
// (open flags, its live settings, re-applying them). Implemented by TFormTVS;
// absent in the unattended modes.
#pragma once

#include <string>

class TTVGuide;
class QWidget;

enum class OpenFlag {
    Search,
    PeriodicEditor,
    DataSettings,
    ExportSettings,
    About,
    Scan,
    Download,
    Card,
    DisplaySettings,
};

class MainLink {
public:
    virtual ~MainLink() = default;
    virtual bool openFlag(OpenFlag flag) const = 0;
    virtual void setOpenFlag(OpenFlag flag, bool open) = 0;
    // The main window's own settings object, as it has it now. The main window saves only
    // its own values from it, so a dialog's unsaved values put here never reach the registry.
    virtual TTVGuide& liveSettings() = 0;
    virtual void ApplySettings() = 0;
    // A download window it opened has ended after rebuilding day files: the
    // listing is read again (without re-arming the weekly download).
    virtual void dayFilesRebuilt() {}
    // The open periodic-list editor, or null.
    virtual QWidget* periodicEditor() { return nullptr; }
    // Appends a condition (search field index 0 or 1, Shift-JIS keyword as given) to the
    // periodic-list editor, creating and showing the editor first while its open flag is
    // clear. The condition reaches the list file only when the user saves in the editor.
    virtual void AddCondition(int fieldIndex, const std::string& keyword) {
        static_cast<void>(fieldIndex);
        static_cast<void>(keyword);
    }
    // The editor has just written the periodic list file.
    virtual void PeriodicListSaved() {}
    virtual QWidget* widget() = 0;
};

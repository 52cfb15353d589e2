// The small interface through which secondary windows reach the main window
// (open flags, its live settings, re-applying them). Implemented by TFormTVS;
// absent in the unattended modes.
#pragma once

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
    // The main window's own settings object, as it has it now.
    virtual TTVGuide& liveSettings() = 0;
    virtual void ApplySettings() = 0;
    // A download window it opened has ended after rebuilding day files: the
    // listing is read again (without re-arming the weekly download).
    virtual void dayFilesRebuilt() {}
    // The open periodic-list editor, or null.
    virtual QWidget* periodicEditor() { return nullptr; }
    virtual QWidget* widget() = 0;
};

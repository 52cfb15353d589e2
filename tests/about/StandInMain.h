// A main window for the about box to open over: a bare widget, the open-window
// flags the box sets and clears, and the live settings a main window holds.
#pragma once

#include "platform/AppContext.h"
#include "settings/UnitTVG.h"
#include "ui/MainLink.h"

#include <QWidget>
#include <set>

class StandInMain final : public MainLink {
public:
    explicit StandInMain(const AppContext& ctx) : live(ctx) {}
    bool openFlag(OpenFlag f) const override { return flags.count(f) > 0; }
    void setOpenFlag(OpenFlag f, bool open) override {
        if (open)
            flags.insert(f);
        else
            flags.erase(f);
    }
    TTVGuide& liveSettings() override { return live; }
    void ApplySettings() override {}
    QWidget* widget() override { return &window; }
    std::set<OpenFlag> flags;
    TTVGuide live;
    QWidget window;
};

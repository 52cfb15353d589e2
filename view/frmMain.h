// The main window: the listing of the chosen area, date and hour.
#pragma once

#include "settings/MainLink.h"

#include <QMainWindow>
#include <array>

struct AppContext;

class TFormTVS : public QMainWindow, public MainLink {
    Q_OBJECT
public:
    explicit TFormTVS(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormTVS() override;

    bool openFlag(OpenFlag flag) const override;
    void setOpenFlag(OpenFlag flag, bool open) override;
    TTVGuide& liveSettings() override;
    void ApplySettings() override;
    QWidget* widget() override { return this; }

private:
    AppContext& m_ctx;
    std::array<bool, 9> m_openFlags{};
};

#include "view/frmMain.h"

#include "settings/AppContext.h"

#include <stdexcept>

TFormTVS::TFormTVS(AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
    setWindowTitle(QStringLiteral("Plumora"));
}

TFormTVS::~TFormTVS() = default;

bool TFormTVS::openFlag(OpenFlag flag) const { return m_openFlags[static_cast<size_t>(flag)]; }

void TFormTVS::setOpenFlag(OpenFlag flag, bool open) { m_openFlags[static_cast<size_t>(flag)] = open; }

TTVGuide& TFormTVS::liveSettings() { throw std::logic_error("settings not built yet"); }

void TFormTVS::ApplySettings() {}

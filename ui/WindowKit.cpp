/*
 * Helpers for opening, placing and labelling windows, and for reporting trouble from them.
 * openOnce only reads the main window's flag; the window it creates has to set it, which an
 * OpenFlagHold does for as long as it is held. The settings functions turn exceptions into a bool,
 * and both centring functions end in centreIn.
 */
#include "ui/WindowKit.h"

#include "platform/AppContext.h"
#include "platform/ErrorSink.h"
#include "settings/UnitTVG.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <exception>

OpenFlagHold::OpenFlagHold(MainLink* main, OpenFlag flag) : m_main(main), m_flag(flag) {
    if (m_main) {
        m_main->setOpenFlag(m_flag, true);
        m_held = true;
    }
}

OpenFlagHold::~OpenFlagHold() {
    release();
}

// m_held is cleared first, so a second call, or the destructor after an early release, does
// nothing. It is also false when there was no main window, which keeps the null pointer from being
// used.
void OpenFlagHold::release() {
    if (!m_held) return;
    m_held = false;
    m_main->setOpenFlag(m_flag, false);
}

QWidget* mainWindowWidget(const AppContext& ctx) {
    return ctx.mainWindow ? ctx.mainWindow->widget() : nullptr;
}

namespace {
QSize outerSize(const QWidget& w) {
    const QSize frame = w.frameGeometry().size();
    return frame.isValid() && !frame.isEmpty() ? frame : w.size();
}

// move() places the frame's corner, so the outer size is what counts: a 400 wide window in an area
// 1000 wide starting at 100 goes to 100 + 300 = 400.
void centreIn(QWidget& window, const QRect& area) {
    const QSize outer = outerSize(window);
    window.move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2);
}
} // namespace

void centreOnScreen(QWidget& window) {
    if (const QScreen* s = window.screen()) centreIn(window, s->geometry());
}

void centreOver(QWidget& window, const QWidget* over) {
    if (!over) return centreOnScreen(window);
    centreIn(window, over->frameGeometry());
}

bool loadSettingsOrDefaults(TTVGuide& settings) {
    try {
        settings.LoadSettings();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool saveSettingsReporting(TTVGuide& settings, unsigned parts, ErrorSinks& errors) {
    try {
        settings.SaveSettings(parts);
        return true;
    } catch (const std::exception& e) {
        errors.report(QString::fromUtf8(e.what()));
        return false;
    }
}

bool askRetry(QWidget* parent, const QString& message) {
    return QMessageBox::warning(parent, QString(), message, QMessageBox::Retry | QMessageBox::Cancel) ==
           QMessageBox::Retry;
}

QPushButton* addButton(const char* name, const QString& caption, const QString& hint, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty()) b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

QWidget* openOnce(MainLink& main, OpenFlag flag, const std::function<QWidget*()>& create) {
    if (main.openFlag(flag)) return nullptr;
    QWidget* window = create();
    if (window) window->show();
    return window;
}

// The function returned keeps a reference to ctx, so the context must outlive it; the mode is
// asked at each notice, not once here.
std::function<void(const QString&)> noticeBox(AppContext& ctx) {
    return [&ctx](const QString& message) {
        if (ctx.interactive())
            QMessageBox::information(nullptr, QApplication::applicationDisplayName(), message);
        else
            ctx.errors.report(message);
    };
}

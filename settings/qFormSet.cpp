#include "settings/qFormSet.h"

#include "platform/Registry.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

namespace {

int stateNumber(const QWidget& w) {
    if (w.isMinimized()) return 1;
    if (w.isMaximized() || w.isFullScreen()) return 2;
    return 0;
}

Qt::WindowStates stateOf(qint32 n) {
    if (n == 1) return Qt::WindowMinimized;
    if (n == 2) return Qt::WindowMaximized;
    return Qt::WindowNoState;
}

bool isResizable(const QWidget& w) {
    return w.minimumSize() != w.maximumSize();
}

QRect screenArea(const QWidget& w) {
    const QScreen* s = w.screen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Puts the window's frame (not its inside) at p, as the stored values give it.
// Before the window manager has framed a new window its frame margins are not
// known, and a plain move then places the inside at p: every reopening moved the
// window up by the title bar and left by the border. The native window is told
// that the place is the frame's, so the manager puts the frame there.
void moveFrameTo(QWidget& w, const QPoint& p) {
    w.move(p);
    if (QWindow* native = w.windowHandle(); native && !native->isVisible()) native->setFramePosition(p);
}

// Where the frame stands now. The native window asks the window manager for its
// frame when that changed (a maximised window loses its borders); the widget's
// copy of the frame can lag behind and put a maximised window at -1.
QPoint framePosition(const QWidget& w) {
    if (const QWindow* native = w.windowHandle(); native && native->isVisible())
        return native->framePosition();
    return w.pos();
}

// The outer size where the frame is known, the inside otherwise.
QSize outerSize(const QWidget& w) {
    const QSize f = w.frameGeometry().size();
    return f.isValid() && !f.isEmpty() ? f : w.size();
}

} // namespace

int centredOffset(int screenExtent, int formExtent) {
    return static_cast<int>(std::nearbyint((screenExtent - formExtent) / 2.0));
}

TqFormSet::TqFormSet(QWidget* owner, RegistryStore& registry)
    : QObject(owner), m_owner(owner), m_registry(registry) {
    if (owner) {
        m_formName = cut(owner->windowTitle());
        owner->installEventFilter(this);
    }
}

TqFormSet::~TqFormSet() {
    // The owner is being destroyed (we are its child) or lets us go: its window still
    // has its place and size here.
    StorePlacement();
    if (!m_enabled) ClearPlacement();
}

QString TqFormSet::placementKey() const {
    return QStringLiteral("\\Software\\Korvane\\") + m_formName;
}

bool TqFormSet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner) {
        if (event->type() == QEvent::Show && !m_restored) {
            m_restored = true;
            applyPlacement();
        } else if (event->type() == QEvent::Close) {
            StorePlacement();
        }
    }
    return false;
}

void TqFormSet::RestorePlacement() {
    if (!m_enabled || !m_owner) return;
    // A hidden window is placed by its first showing, where the native window
    // exists and takes the place as the frame's.
    if (!m_owner->isVisible() && !m_restored) {
        m_owner->show();
        return;
    }
    m_restored = true;
    applyPlacement();
    m_owner->show();
}

void TqFormSet::applyPlacement() {
    if (!m_enabled || !m_owner) return;
    QWidget& w = *m_owner;
    std::unique_ptr<RegistryKey> key = m_registry.openForReading(placementKey());
    if (!key) return; // the designed place and size
    const QRect screen = screenArea(w);
    auto read = [&](const QString& name, qint32& out) {
        quint32 v = 0;
        if (key->readDword(name, v) != RegistryKey::Read::Ok) return false;
        out = static_cast<qint32>(v);
        return true;
    };
    auto centre = [&] {
        const QSize outer = outerSize(w);
        moveFrameTo(w, QPoint(screen.x() + centredOffset(screen.width(), outer.width()),
                              screen.y() + centredOffset(screen.height(), outer.height())));
    };
    qint32 v = 0;
    if (isResizable(w)) {
        if (!read(m_heightName, v)) return centre();
        w.resize(w.width(), v);
        if (!read(m_widthName, v)) return centre();
        w.resize(v, w.height());
    }
    if (!read(m_topName, v)) return centre();
    // A place beyond the screen (a smaller screen than last time) is centred instead.
    const int top = v > screen.y() + screen.height()
                        ? screen.y() + centredOffset(screen.height(), outerSize(w).height())
                        : v;
    moveFrameTo(w, QPoint(w.pos().x(), top));
    if (!read(m_leftName, v)) return centre();
    const int left = v > screen.x() + screen.width()
                         ? screen.x() + centredOffset(screen.width(), outerSize(w).width())
                         : v;
    moveFrameTo(w, QPoint(left, w.pos().y()));
    if (!read(m_windowStateName, v)) return centre();
    w.setWindowState(stateOf(v));
}

void TqFormSet::StorePlacement() {
    if (!m_enabled || !m_owner) return;
    const QWidget& w = *m_owner;
    std::unique_ptr<RegistryKey> key = m_registry.open(placementKey(), true);
    if (!key) return;
    key->writeDword(m_heightName, static_cast<quint32>(w.height()));
    key->writeDword(m_widthName, static_cast<quint32>(w.width()));
    const QPoint frame = framePosition(w);
    key->writeDword(m_topName, static_cast<quint32>(frame.y()));
    key->writeDword(m_leftName, static_cast<quint32>(frame.x()));
    key->writeDword(m_windowStateName, static_cast<quint32>(stateNumber(w)));
    try {
        key->close();
    } catch (const RegistryError&) {
        // Nothing is reported: the window simply opens where it did before.
    }
}

void TqFormSet::ClearPlacement() {
    std::unique_ptr<RegistryKey> key = m_registry.open(placementKey(), false);
    if (!key) return;
    for (const QString* name : {&m_topName, &m_leftName, &m_widthName, &m_heightName, &m_windowStateName})
        key->deleteValue(*name);
    const bool empty = !key->hasValues();
    try {
        key->close();
        if (empty) m_registry.deleteKeyIfEmpty(placementKey());
    } catch (const RegistryError&) {
    }
}

// TqFormSet: makes a window reopen where the user left it. It restores the
// window's position, size and state from the registry when the window is first
// shown, and stores them when the window is closed or destroyed.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class RegistryStore;

class TqFormSet : public QObject {
    Q_OBJECT
public:
    // The owner is the window it serves and its parent; FormName starts as its caption.
    TqFormSet(QWidget* owner, RegistryStore& registry);
    // Stores the placement (Enabled), or clears it (not Enabled).
    ~TqFormSet() override;

    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    // Each name keeps only its first 32 characters.
    const QString& FormName() const { return m_formName; }
    void setFormName(const QString& v) { m_formName = cut(v); }
    const QString& TopName() const { return m_topName; }
    void setTopName(const QString& v) { m_topName = cut(v); }
    const QString& LeftName() const { return m_leftName; }
    void setLeftName(const QString& v) { m_leftName = cut(v); }
    const QString& WidthName() const { return m_widthName; }
    void setWidthName(const QString& v) { m_widthName = cut(v); }
    const QString& HeightName() const { return m_heightName; }
    void setHeightName(const QString& v) { m_heightName = cut(v); }
    const QString& WindowStateName() const { return m_windowStateName; }
    void setWindowStateName(const QString& v) { m_windowStateName = cut(v); }

    // "\Software\Korvane\" + FormName.
    QString placementKey() const;

    // Applies the stored placement and shows the window. Runs by itself, once, when the
    // window is first shown; a window that calls it earlier is not restored again.
    void RestorePlacement();
    void StorePlacement();
    // Deletes the five values, and the key when nothing else is left in it.
    void ClearPlacement();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QString cut(const QString& v) { return v.left(32); }
    void applyPlacement();

    QPointer<QWidget> m_owner;
    RegistryStore& m_registry;
    bool m_enabled = false;
    bool m_restored = false;
    QString m_formName;
    QString m_topName = QStringLiteral("Top");
    QString m_leftName = QStringLiteral("Left");
    QString m_widthName = QStringLiteral("Width");
    QString m_heightName = QStringLiteral("Height");
    QString m_windowStateName = QStringLiteral("WindowState");
};

// The centre of a span for an extent: (screen - form) / 2, a half to the even number.
int centredOffset(int screenExtent, int formExtent);

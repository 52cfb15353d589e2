#include "search/frmApoin.h"

#include "settings/AppContext.h"

#include <QTimer>

TFormApp::TFormApp(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setWindowTitle(QStringLiteral("定期番組検索"));
    // The scan itself comes later; the window closes by itself so that "/A" ends.
    QTimer::singleShot(0, this, &QWidget::close);
}

TFormApp::~TFormApp() = default;

#include "download/frmDLL.h"

#include "settings/AppContext.h"

#include <QTimer>

TFormDLL::TFormDLL(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx) {
    setWindowTitle(QStringLiteral("ダウンロード"));
    // Nothing to fetch yet: end by itself so that the unattended mode ends.
    QTimer::singleShot(0, this, &QWidget::close);
}

TFormDLL::~TFormDLL() = default;

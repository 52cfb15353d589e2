#include "search/frmSearc.h"

#include "settings/AppContext.h"

#include <QCloseEvent>

TFormSearch::TFormSearch(AppContext& ctx, QWidget* parent)
    : QWidget(parent ? parent : mainWindowWidget(ctx), Qt::Window), m_ctx(ctx),
      m_flag(ctx.mainWindow, OpenFlag::Search) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("TVガイド検索"));
}

TFormSearch::~TFormSearch() = default;

void TFormSearch::closeEvent(QCloseEvent* event) {
    m_flag.release();
    QWidget::closeEvent(event);
}

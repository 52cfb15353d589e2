// The listing search window.
#pragma once

#include "settings/WindowKit.h"

#include <QWidget>

struct AppContext;

class TFormSearch : public QWidget {
    Q_OBJECT
public:
    explicit TFormSearch(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormSearch() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppContext& m_ctx;
    OpenFlagHold m_flag;
};

// The download run window: fetches, reads and analyses the listing pages.
#pragma once

#include <QWidget>

struct AppContext;

class TFormDLL : public QWidget {
    Q_OBJECT
public:
    explicit TFormDLL(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormDLL() override;

private:
    AppContext& m_ctx;
};

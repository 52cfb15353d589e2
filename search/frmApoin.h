// The periodic programme scan window.
#pragma once

#include <QWidget>

struct AppContext;

class TFormApp : public QWidget {
    Q_OBJECT
public:
    explicit TFormApp(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormApp() override;

private:
    AppContext& m_ctx;
};

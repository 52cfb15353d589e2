// The programme card: one programme with an editable title and detail, saved
// to the calendar or the export file, or turned into a title condition of the
// periodic list.
#pragma once

#include "settings/UnitTVG.h"

#include <QString>
#include <QWidget>
#include <memory>

struct AppContext;
class TQorOutlookAppointment;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "2000年12月5日(火) 21時00分 ～ 21時54分".
QString CardTimeText(double start, double end);
// The detail as the card saves it: the box's lines joined with nothing between them
// (a line break at the very end starts no line).
std::string CardDetailText(const QString& memoText);

class TFormCard : public QWidget {
    Q_OBJECT
public:
    explicit TFormCard(AppContext& ctx, QWidget* parent = nullptr);
    ~TFormCard() override;

    void ShowProgramme(const TPlumorale& programme);

    // Handlers, public so that tests can run them as the events do.
    void ButtonSaveClick();
    void Button2Click();
    void ButtonCancelClick();

    // The programme as the card holds it (title and detail as last saved).
    const TPlumorale& programme() const { return m_programme; }
    TQorOutlookAppointment& appointment() { return *m_qorOutlookA; }
    QLineEdit* EditTitle() const { return m_editTitle; }
    QLabel* LabelChannel() const { return m_labelChannel; }
    QLabel* LabelTime() const { return m_labelTime; }
    QPlainTextEdit* Memo() const { return m_memo; }
    QPushButton* ButtonSave() const { return m_buttonSave; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();

    AppContext& m_ctx;
    std::unique_ptr<TTVGuide> m_settings;
    std::unique_ptr<TQorOutlookAppointment> m_qorOutlookA;
    TPlumorale m_programme;
    QLineEdit* m_editTitle = nullptr;
    QLabel* m_labelChannel = nullptr;
    QLabel* m_labelTime = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    QPushButton* m_buttonSave = nullptr;
};

// The programme card: the time label, saving the edited title and detail with
// the card's preset, the retry box, the title condition handed to the main
// window, several cards at once, centring, and what it shows.
#include "export/QorOutlookAppointment.h"
#include "export/frmCard.h"
#include "platform/SjisText.h"
#include "tests/search/MessageBoxAnswers.h"
#include "tests/support/RecordingAutomation.h"
#include "tests/support/Screenshot.h"
#include "tests/view/MainTestHelpers.h"
#include "ui/MainLink.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Stands in for the main window: it gives the card a real widget to centre over and records the
// search conditions handed to it, so a test can check them without a search form.
class FakeMain : public MainLink {
public:
    bool openFlag(OpenFlag f) const override { return flags[static_cast<size_t>(f)]; }
    void setOpenFlag(OpenFlag f, bool open) override { flags[static_cast<size_t>(f)] = open; }
    // Dereferences a pointer that starts as null, so a test that reaches this must set settings
    // first.
    TTVGuide& liveSettings() override { return *settings; }
    void ApplySettings() override {}
    QWidget* widget() override { return &window; }
    void AddCondition(int field, const std::string& keyword) override { added.emplace_back(field, keyword); }

    // Indexed by the numeric value of OpenFlag, so each flag passed in must be below 9.
    std::array<bool, 9> flags{};
    TTVGuide* settings = nullptr;
    QWidget window;
    std::vector<std::pair<int, std::string>> added;
};

// The card reads Shift-JIS texts, so the UTF-8 literals are converted here. Channel and time are
// fixed, which lets the tests compare whole labels.
TPlumorale programme(const char* title, const char* detail = "出演：山田") {
    return TPlumorale{sjisFromUtf8("ＮＨＫ総合"), at(2000, 12, 5, 21, 0), at(2000, 12, 5, 21, 54),
                      sjisFromUtf8(title), sjisFromUtf8(detail)};
}

class CardTest : public testing::Test {
protected:
    void SetUp() override {
        profile = std::make_unique<TestProfile>(at(2000, 12, 1, 9));
        profile->ctx.automation = &rec;
        // Type 0 sends a save to the calendar, here the recorder, and OverWrite is off so that no
        // confirmation is asked for.
        profile->editSettings([](TTVGuide& s) {
            s.SaveType = 0;
            s.OverWrite = false;
        });
        // A known position and size, from which ShowsTheProgramme works out where the card must
        // be.
        main.window.setGeometry(100, 80, 600, 500);
        profile->ctx.mainWindow = &main;
    }
    // Cards left open by a test still refer to the profile, the recorder and the main window. They
    // are closed and their pending deletions delivered here, before those members are destroyed. A
    // card that has already deleted itself reads as null and is skipped.
    void TearDown() override {
        for (QPointer<TFormCard>& c : cards)
            if (c) c->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The card is created without an owner and deletes itself after closing. The returned raw
    // pointer is therefore good just until then, and tests that close the card hold it in a
    // QPointer.
    TFormCard* openCard(const TPlumorale& p) {
        auto* card = new TFormCard(profile->ctx);
        card->show();
        card->ShowProgramme(p);
        QApplication::processEvents();
        cards.emplace_back(card);
        return card;
    }
    // Returns the log lines that set one property, in the order they were made. The space after
    // the name keeps a longer property name with the same beginning from matching.
    QStringList puts(const QString& property) const {
        QStringList out;
        for (const QString& line : rec.log())
            if (line.startsWith(QStringLiteral("AppointmentItem.put ") + property + QStringLiteral(" ")))
                out << line;
        return out;
    }

    std::unique_ptr<TestProfile> profile;
    RecordingAutomation rec;
    FakeMain main;
    std::vector<QPointer<TFormCard>> cards;
};

TEST(CardTime, LabelFormat) {
    EXPECT_EQ(CardTimeText(at(2000, 12, 5, 21, 0), at(2000, 12, 5, 21, 54)),
              QStringLiteral("2000年12月5日(火) 21時00分 ～ 21時54分"));
    // The end shows its time without a date, even when it falls on the next day: 0:30 on the 16th
    // reads 00時30分. Month and day are not padded, hours and minutes have two digits.
    EXPECT_EQ(CardTimeText(at(2026, 4, 15, 23, 5), at(2026, 4, 16, 0, 30)),
              QStringLiteral("2026年4月15日(水) 23時05分 ～ 00時30分"));
    // The similar-looking wave dash U+301C would pass by eye but differ from the label's text.
    EXPECT_EQ(QStringLiteral("～").at(0).unicode(), 0xFF5E) << "the full-width tilde of Shift-JIS 0x8160";
}

TEST_F(CardTest, ShowsTheProgramme) {
    // Built by hand instead of through openCard, because the Save button has to be checked before
    // a programme is shown.
    auto* card = new TFormCard(profile->ctx);
    cards.emplace_back(card);
    EXPECT_FALSE(card->ButtonSave()->isEnabled()) << "disabled until a programme is shown";
    card->show();
    card->ShowProgramme(programme("ニュース"));
    EXPECT_TRUE(card->ButtonSave()->isEnabled());
    EXPECT_EQ(card->windowTitle(), QStringLiteral("テレビ番組カード"));
    EXPECT_EQ(card->EditTitle()->text(), QStringLiteral("ニュース"));
    EXPECT_EQ(card->LabelChannel()->text(), QStringLiteral("ＮＨＫ総合"));
    EXPECT_EQ(card->LabelTime()->text(), QStringLiteral("2000年12月5日(火) 21時00分 ～ 21時54分"));
    EXPECT_EQ(card->Memo()->toPlainText(), QStringLiteral("出演：山田"));
    EXPECT_EQ(card->size(), QSize(372, 221));
    // The frame's size is used, not the client area's. If the frame adds nothing to 372 by 221,
    // the card lands at 100 + 228 / 2 = 214 and 80 + 279 / 2 = 219, the half pixel dropped.
    EXPECT_EQ(card->pos(), QPoint(100 + (600 - card->frameGeometry().width()) / 2,
                                  80 + (500 - card->frameGeometry().height()) / 2))
        << "centred over the main window";
    const QImage shot = saveScreenshot(*card, QStringLiteral("programme-card.png"));
    // A window that was left unpainted would have one or two colours.
    EXPECT_GT(distinctColours(shot), 8);
    // A screen reader must get the time as well, so the label's accessible name has to equal its
    // text.
    QAccessibleInterface* time = QAccessible::queryAccessibleInterface(card->LabelTime());
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(QAccessible::Name), card->LabelTime()->text());
}

TEST_F(CardTest, SavesTheEditedTitleAndTheJoinedDetailWithTheCardPreset) {
    QPointer<TFormCard> card = openCard(programme("ニュース"));
    card->EditTitle()->setText(QStringLiteral("ニュース特集"));
    card->Memo()->setPlainText(QStringLiteral("一行目\n二行目"));
    card->ButtonSave()->click();
    // The card is deleted through the event loop, so events must run before the pointer can read
    // as null.
    QApplication::processEvents();
    EXPECT_TRUE(card.isNull()) << "the card closes";
    EXPECT_EQ(rec.savedSubjects(), QStringList{QStringLiteral("ニュース特集")});
    EXPECT_EQ(puts(QStringLiteral("Body")),
              QStringList{QStringLiteral("AppointmentItem.put Body = \"一行目二行目\\r\\n\"")})
        << "the two lines joined directly, as the one line of the body";
    EXPECT_EQ(puts(QStringLiteral("Importance")),
              QStringList{QStringLiteral("AppointmentItem.put Importance = 0")})
        << "the card's appointments are of low importance";
    EXPECT_EQ(puts(QStringLiteral("ReminderPlaySound")),
              QStringList{QStringLiteral("AppointmentItem.put ReminderPlaySound = false")});
}

TEST_F(CardTest, RetryBoxRetriesAndCancelStillCloses) {
    // The number picks which call of Save fails, counted from 1: the first two fail and the third
    // goes through.
    rec.failOn(QStringLiteral("Save"), 1, QStringLiteral("予定表に保存できません"));
    rec.failOn(QStringLiteral("Save"), 2, QStringLiteral("予定表に保存できません"));
    {
        // The answers are given to the boxes in order. The block ends their life before the second
        // set is installed below.
        MessageBoxAnswers answers({QMessageBox::Retry, QMessageBox::Retry});
        QPointer<TFormCard> card = openCard(programme("ニュース"));
        card->ButtonSaveClick();
        QApplication::processEvents();
        // Three tries bring up two boxes, because the successful one shows none.
        EXPECT_EQ(answers.texts(), (QStringList{"予定表に保存できません", "予定表に保存できません"}));
        EXPECT_TRUE(card.isNull());
        EXPECT_EQ(rec.savedSubjects(), QStringList{QStringLiteral("ニュース")}) << "saved at the third try";
    }
    // The count runs on across cards. The first card used calls 1 to 3, so call 4 is the first try
    // of the next card.
    rec.failOn(QStringLiteral("Save"), 4, QStringLiteral("拒否されました"));
    MessageBoxAnswers answers({QMessageBox::Cancel});
    QPointer<TFormCard> card = openCard(programme("天気"));
    card->ButtonSaveClick();
    QApplication::processEvents();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("拒否されました")});
    EXPECT_TRUE(card.isNull()) << "closed after Cancel";
    // Still the one subject from the first card; the refused save added none.
    EXPECT_EQ(rec.savedSubjects().size(), 1);
}

TEST_F(CardTest, TitleConditionGoesToTheMainWindowNormalised) {
    // The title has a full-width space in front, full-width small letters and an ASCII space
    // behind. Trimmed, narrowed and put in capitals it becomes NEWS.
    QPointer<TFormCard> card = openCard(programme("　ｎｅｗｓ "));
    card->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    QApplication::processEvents();
    ASSERT_EQ(main.added.size(), 1u);
    EXPECT_EQ(main.added[0].first, 0);
    EXPECT_EQ(main.added[0].second, "NEWS");
    EXPECT_TRUE(card.isNull());
    // Handing over the condition closes the card without saving the programme.
    EXPECT_EQ(rec.count(QStringLiteral("Save")), 0);
}

TEST_F(CardTest, TwoCardsAtOnceSaveIndependently) {
    QPointer<TFormCard> first = openCard(programme("ニュース"));
    QPointer<TFormCard> second = openCard(programme("天気", ""));
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // The card opened last is saved first, so a card that acted on shared state instead of its own
    // programme would show up in the subjects.
    second->ButtonSaveClick();
    QApplication::processEvents();
    EXPECT_TRUE(second.isNull());
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->EditTitle()->text(), QStringLiteral("ニュース"));
    first->ButtonSaveClick();
    // The order is that of the saves, not of the opening, so the first Body line checked next
    // belongs to the card with the empty detail.
    EXPECT_EQ(rec.savedSubjects(), (QStringList{"天気", "ニュース"}));
    EXPECT_EQ(puts(QStringLiteral("Body")).first(), QStringLiteral("AppointmentItem.put Body = \"\\r\\n\""))
        << "an empty detail saves an empty text";
}

} // namespace

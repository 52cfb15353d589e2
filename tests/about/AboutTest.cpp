// The version reader on files with and without version information, the
// program's own record fixed at build time, and the about box: its texts, its
// icon, the home-page link, centring over the main window and one box at a time.
#include "about/UAbout.h"
#include "about/VersionConfig.h"
#include "about/VersionInfo.h"
#include "platform/AppContext.h"
#include "platform/Clock.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "tests/about/StandInMain.h"
#include "tests/support/DesktopHandlers.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestPaths.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Puts the bytes in a file named "program" and returns its path. QFile's destructor flushes and
// closes the file on return, so a caller reads the whole content. The folder and the name are
// joined with no separator between them, so freshDir must supply it.
QString writeFile(const QByteArray& bytes) {
    const QString path = freshDir(QStringLiteral("files")) + QStringLiteral("program");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A record with only some entries set. InternalName is left out on purpose: the reader test
// expects it to come back empty, and the box test reuses the title, version and holder.
TVersion sample() {
    TVersion v;
    v.CompanyName = QStringLiteral("Korvane");
    v.FileVersion = QStringLiteral("0.3.2.4");
    v.LegalCopyright = QStringLiteral("山田 花子");
    v.ProductName = QStringLiteral("Plumora");
    v.Comments = QStringLiteral("テスト");
    return v;
}

} // namespace

// Only the later, real block may be read: the bytes before it hold a mark that no block follows.
// The literal is split after \x7f because E is a hex digit and would otherwise become part of the
// escape.
TEST(VersionReader, ReadsTheBlockOfAnyFile) {
    // The block sits among other bytes, after a false start of the mark.
    QByteArray bytes("\x7f"
                     "ELF junk\x01PLUMORA-VERSIONINFO\x02"
                     "no block here");
    // Zeros are added by count, since a QByteArray made from a plain literal ends at its first
    // zero byte.
    bytes += QByteArray(1000, '\0');
    bytes += versionInfoBlock(sample());
    bytes += QByteArray("trailing bytes");
    const TVersion v = ReadVersionInfo(writeFile(bytes));
    EXPECT_EQ(v.FileVersion, QStringLiteral("0.3.2.4"));
    EXPECT_EQ(v.LegalCopyright, QStringLiteral("山田 花子"));
    EXPECT_EQ(v.ProductName, QStringLiteral("Plumora"));
    EXPECT_EQ(v.Comments, QStringLiteral("テスト"));
    EXPECT_TRUE(v.InternalName.isEmpty()) << "a missing entry stays empty";

    for (const QString& path : {writeFile(QByteArray("no version information at all")),
                                writeFile(QByteArray()), QStringLiteral("/nonexistent/plumora")}) {
        // Going through the entry list checks the whole record, not just the fields named above.
        const auto entries = versionEntries(ReadVersionInfo(path));
        for (const QString& e : entries)
            EXPECT_TRUE(e.isEmpty()) << path.toStdString();
    }

    TVersion longOne;
    longOne.Comments = QString(300, QLatin1Char('x'));
    // An entry holds at most 256 characters: 300 go in and 256 come back. The check covers writing
    // and reading together, so it does not tell which of them cuts.
    EXPECT_EQ(ReadVersionInfo(writeFile(versionInfoBlock(longOne))).Comments.size(), 256);
}

TEST(VersionReader, TheProgramCarriesTheRecordFixedAtBuildTime) {
    const std::array<const char*, 11> order{"CompanyName",      "FileDescription", "FileVersion",
                                            "InternalName",     "LegalCopyright",  "LegalTrademarks",
                                            "OriginalFilename", "ProductName",     "ProductVersion",
                                            "Comments",         "ScreenSaverName"};
    // Both sides are C strings, so they are compared by their characters; comparing the pointers
    // would fail even for equal names.
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_STREQ(versionEntryNames()[i], order[i]);

    // This test program links the about box, so it carries the block as the program does.
    const TVersion own = ReadVersionInfo(QCoreApplication::applicationFilePath());
    EXPECT_EQ(own.ProductName, QStringLiteral("Plumora"));
    EXPECT_EQ(own.FileVersion, QStringLiteral(PLUMORA_FILE_VERSION));
    // If the build defined an empty version, the comparison above would still hold; this line
    // catches that.
    EXPECT_FALSE(own.FileVersion.isEmpty());
    EXPECT_EQ(own.LegalCopyright, QStringLiteral(PLUMORA_LEGAL_COPYRIGHT));
    EXPECT_EQ(versionEntries(own), versionEntries(builtInVersion()));
    const QString program = binaryDir() + QStringLiteral("/plumora");
    // The program is checked only where it stands in the build folder, so the test also passes
    // when it was not built.
    if (QFile::exists(program)) {
        EXPECT_EQ(versionEntries(ReadVersionInfo(program)), versionEntries(builtInVersion()));
    }
}

namespace {

// Takes the addresses the shell would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, "open", so it must stay a slot that takes one QUrl.
    // The class is declared in a .cpp file, hence the include of AboutTest.moc at the end.
    void open(const QUrl& url) { urls << url; }
};

// Gives each test its own settings file and its own main window for the box to stand over.
class AboutBoxTest : public testing::Test {
protected:
    void SetUp() override {
        registry = std::make_unique<RegistryStore>(freshDir(QStringLiteral("cfg")) + QStringLiteral("r.reg"));
        ctx = std::make_unique<AppContext>(
            AppContext{*registry, clock, errors, QString(), freshDir(QStringLiteral("data")), QString()});
        main = std::make_unique<StandInMain>(*ctx);
        // The main window is built from the context and the context points back to it, so the
        // pointer can only be set once both exist.
        ctx->mainWindow = main.get();
        // A known place for the centring check: the middle of this area is at (419, 319).
        main->window.setGeometry(100, 80, 640, 480);
        main->window.show();
    }
    SystemClock clock;
    ErrorSinks errors;
    // Members are destroyed in reverse order: the main window goes first, then the context, and
    // only then the registry the context refers to.
    std::unique_ptr<RegistryStore> registry;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<StandInMain> main;
};

} // namespace

TEST_F(AboutBoxTest, ShowsTheProgramsNameVersionAndHolder) {
    // The QPointer becomes null when the box is destroyed, which is how the end of the test sees
    // that closing it also deleted it.
    QPointer<TAboutForm> box = new TAboutForm(*ctx, &main->window);
    box->show();
    QApplication::processEvents();
    EXPECT_EQ(box->windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(box->LabelTitle()->text(), QStringLiteral("Plumora"));
    EXPECT_EQ(box->LabelVersion()->text(), QStringLiteral("バージョン " PLUMORA_FILE_VERSION));
    EXPECT_EQ(box->LabelCopyLeft()->text(), QStringLiteral("作者 " PLUMORA_LEGAL_COPYRIGHT));
    EXPECT_EQ(box->BtnCancel()->text(), QStringLiteral("OK"));
    EXPECT_EQ(box->Label3()->toolTip(), QStringLiteral("ホームページを開く"));
    EXPECT_EQ(box->LabelVersion()->accessibleName(), box->LabelVersion()->text());
    EXPECT_TRUE(main->openFlag(OpenFlag::About));

    // The icon fills its 64 × 64 area with more than a flat colour.
    const QPixmap icon = box->ImageMain()->pixmap();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    EXPECT_GT(distinctColours(icon.toImage()), 16);
    const QImage shot = saveScreenshot(*box, QStringLiteral("about.png"));
    EXPECT_GT(distinctColours(shot), 16);

    // Centred over the main window.
    const QPoint c = box->frameGeometry().center(), m = main->window.frameGeometry().center();
    // One pixel of slack covers halves: a box 301 wide over a window 640 wide leaves 339 to share,
    // so its left edge lies 169 or 170 in.
    EXPECT_LE(std::abs(c.x() - m.x()), 1);
    EXPECT_LE(std::abs(c.y() - m.y()), 1);

    UrlCatcher catcher;
    // The handler takes https addresses only, so this also relies on the home page being one.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTest::mouseClick(box->Label3(), Qt::LeftButton);
    // The handler is process-wide and is removed before the ASSERT below, which leaves the test at
    // once when it fails.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0], QUrl(homePage()));
    EXPECT_EQ(box->Label3()->text(), homePage());

    QTest::mouseClick(box->BtnCancel(), Qt::LeftButton);
    // Closing only posts the deletion. No event loop runs here, so the posted deletions are
    // carried out by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
    EXPECT_FALSE(main->openFlag(OpenFlag::About));
}

// Regression: the link did nothing at all on a desktop without a browser, and the
// caption "ホームページ" touched the link.
TEST_F(AboutBoxTest, TheLinkSaysWhenNothingCanOpenItAndStandsApartFromItsCaption) {
    QPointer<TAboutForm> box = new TAboutForm(*ctx, &main->window);
    box->show();
    QApplication::processEvents();
    const QRect caption = box->Label2()->geometry(), link = box->Label3()->geometry();
    EXPECT_GE(caption.width(), box->Label2()->sizeHint().width()) << "the caption is not cut";
    // QRect::right() is the last pixel inside, so 1 is added: a caption from 10 to 89 and a link
    // starting at 96 are 6 apart.
    EXPECT_GE(link.left() - (caption.right() + 1), 6) << "a gap between caption and link";
    EXPECT_LE(link.right(), box->width() - 8);
    EXPECT_FALSE(box->LabelOpenError()->isVisible());
    {
        // Lives only for this block, so the later click can find a handler again.
        NoDesktopHandler none;
        QTest::mouseClick(box->Label3(), Qt::LeftButton);
    }
    ASSERT_TRUE(box->LabelOpenError()->isVisible());
    EXPECT_EQ(box->LabelOpenError()->text(), QStringLiteral("ホームページを開くプログラムがありません"));
    // The label itself leaves the address out; the tooltip adds it.
    EXPECT_EQ(box->LabelOpenError()->toolTip(),
              QStringLiteral("ホームページを開くプログラムがありません（%1）").arg(homePage()));
    EXPECT_FALSE(box->LabelOpenError()->geometry().intersects(box->BtnCancel()->geometry()));
    saveScreenshot(*box, QStringLiteral("about-no-browser.png"));

    OpenedUrls catcher(QStringLiteral("https"));
    QTest::mouseClick(box->Label3(), Qt::LeftButton);
    EXPECT_EQ(catcher.urls.size(), 1);
    EXPECT_FALSE(box->LabelOpenError()->isVisible()) << "an open that works takes the notice away";
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(AboutBoxTest, FilesWithOtherOrNoVersionInformation) {
    struct Case {
        QByteArray bytes;
        const char* title;
        const char* version;
        const char* holder;
    } cases[] = {
        {versionInfoBlock(sample()), "Plumora", "バージョン 0.3.2.4", "作者 山田 花子"},
        {QByteArray("plain bytes"), "", "バージョン ", "作者 "},
    };
    for (const Case& c : cases) {
        auto* box = new TAboutForm(*ctx, nullptr, writeFile(c.bytes));
        EXPECT_EQ(box->LabelTitle()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(box->LabelVersion()->text(), QString::fromUtf8(c.version));
        EXPECT_EQ(box->LabelCopyLeft()->text(), QString::fromUtf8(c.holder));
        if (std::string(c.title).empty()) saveScreenshot(*box, QStringLiteral("about_no_version.png"));
        // Deleted without a call to close(), so the flag has to be cleared by the destruction too.
        delete box;
        EXPECT_FALSE(main->openFlag(OpenFlag::About)) << "the flag goes with the box";
    }
}

#include "AboutTest.moc"

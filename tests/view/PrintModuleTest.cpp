// Printing comes from the print module; one that cannot be loaded is a message
// naming it, never a crash.
#include "view/PrintModule.h"
#include "platform/ModuleLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Either loader may remember a module, and a result kept from one test could decide the next
// one's, so both are made to forget before and after each test. In the first test the guard is
// declared before the temporary folder, so it is destroyed after it and points the loader away
// from a folder already gone.
struct LoaderReset {
    LoaderReset() {
        modules::forgetForTests();
        printModule::forgetForTests();
    }
    ~LoaderReset() {
        modules::setFolderForTests(QString());
        modules::forgetForTests();
        printModule::forgetForTests();
    }
};

TEST(PrintModule, AMissingOrBrokenModuleIsAMessageNamingIt) {
    LoaderReset reset;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    modules::setFolderForTests(dir.path());
    QString why;
    EXPECT_EQ(printModule::printing(&why), nullptr);
    EXPECT_TRUE(why.contains(QLatin1String(printModule::kFile))) << why.toStdString();
    QFile junk(dir.filePath(QLatin1String(printModule::kFile)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a shared object\n");
    junk.close();
    // The first message also names the file, so old text left here could satisfy the last check.
    why.clear();
    EXPECT_EQ(printModule::printing(&why), nullptr);
    EXPECT_TRUE(why.contains(QLatin1String(printModule::kFile))) << why.toStdString();
}

TEST(PrintModule, TheBuildTreesModuleLoadsOnceAndIsKept) {
    LoaderReset reset;
    QString why;
    printModule::Printing* first = printModule::printing(&why);
    ASSERT_NE(first, nullptr) << why.toStdString();
    // The same pointer shows that the second call returned the kept object.
    EXPECT_EQ(printModule::printing(&why), first);
}

} // namespace

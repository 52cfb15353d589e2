// Loading the program's modules: a module that cannot be had fails the work
// that needs it with a message naming the module and why, and never crashes.
#include "platform/ModuleLoader.h"
#include "platform/HttpCli.h"
#include "platform/HttpCliTransports.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives the module loader directly and through an HTTP fetch, using folders whose contents each
// test controls. The fixture makes the loader forget its process-wide state before and after each
// test and clears the folder override at the end, so no test inherits another's modules.
// fetchFailure turns a failed Get into its reason text, which the tests search for the module's
// file name and the cause.
class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { modules::forgetForTests(); }
    void TearDown() override {
        modules::setFolderForTests(QString());
        modules::forgetForTests();
    }
    // The reason a fetch gives when the network module is in `folder`'s state.
    static QString fetchFailure() {
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        THttpCli cli;
        cli.setUrl(QStringLiteral("http://127.0.0.1:9/none"));
        cli.setRcvdStream(&body);
        try {
            cli.Get();
        } catch (const EHttpException& e) {
            EXPECT_EQ(e.statusCode(), THttpCli::kAbortedStatus);
            EXPECT_FALSE(cli.transferComplete());
            return e.reasonPhrase();
        }
        // ADD_FAILURE records the failure but does not leave the function, so a value must still
        // be returned. The callers' searches for the module name then fail on the null string too.
        ADD_FAILURE() << "the fetch did not fail";
        return QString();
    }
};

TEST_F(ModuleLoaderTest, MissingOrBrokenNetworkModuleFailsTheFetchWithTheReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    modules::setFolderForTests(dir.path());
    const QString missing = fetchFailure();
    EXPECT_TRUE(missing.contains(QLatin1String(httpCli::kNetModuleFile))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(QLatin1String("not found"))) << missing.toStdString();

    QFile junk(dir.filePath(QLatin1String(httpCli::kNetModuleFile)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a shared object\n");
    junk.close();
    // Nothing is forgotten between the two fetches, so a remembered first failure would still say
    // "not found" and fail the last check.
    const QString broken = fetchFailure();
    EXPECT_TRUE(broken.contains(QLatin1String(httpCli::kNetModuleFile))) << broken.toStdString();
    EXPECT_FALSE(broken.contains(QLatin1String("not found"))) << broken.toStdString();
}

TEST_F(ModuleLoaderTest, ModuleOfAnotherVersionOrWithoutTheEntryIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLUMORA_BINARY_DIR "/modules/plumora_net.so"),
                            dir.filePath(QStringLiteral("other.so"))));
    modules::setFolderForTests(dir.path());
    QString why;
    // The copy is a real module, so it can be loaded; asking for one version higher is what gets
    // it refused.
    EXPECT_EQ(modules::entryPoint("other.so", "plumora_net_create", httpCli::kNetModuleVersion + 1, &why),
              nullptr);
    EXPECT_TRUE(why.contains(QLatin1String("version"))) << why.toStdString();
    // The right version is given this time, so the refusal has to come from the entry name.
    EXPECT_EQ(modules::entryPoint("other.so", "no_such_entry", httpCli::kNetModuleVersion, &why), nullptr);
    EXPECT_TRUE(why.contains(QLatin1String("no_such_entry"))) << why.toStdString();
}

TEST_F(ModuleLoaderTest, TheBuildTreesModuleIsFoundFromATestProgram) {
    QString why;
    EXPECT_NE(modules::entryPoint(httpCli::kNetModuleFile, httpCli::kNetModuleEntry,
                                  httpCli::kNetModuleVersion, &why),
              nullptr)
        << why.toStdString();
    for (const QString& folder : modules::searchFolders())
        EXPECT_TRUE(folder.startsWith(QLatin1Char('/')));
}

} // namespace

// One main for every logic test executable: a private home and XDG folders for
// the process (ctest runs each test in its own process) and a QCoreApplication
// in Japanese. The window tests have their own (TestMainUi.cpp).
#include "platform/JapaneseLocale.h"
#include "tests/support/PrivateHome.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    PrivateHome home(QStringLiteral("plumora-test-XXXXXX"));
    if (!home.isValid()) return 2;
    testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    // As the program's own start: dates in Japanese whatever LANG says.
    useJapaneseLocale(app);
    return RUN_ALL_TESTS();
}

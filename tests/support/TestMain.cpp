// One main for every test executable: a private home and XDG folders for the
// process (ctest runs each test in its own process), the offscreen platform
// unless another was asked for, and a QApplication in Japanese.
#include "platform/JapaneseLocale.h"
#include "tests/support/PrivateHome.h"

#include <QApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    PrivateHome home(QStringLiteral("plumora-test-XXXXXX"));
    if (!home.isValid()) return 2;
    testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    // As the program's own start: Qt's windows and dates in Japanese whatever LANG says.
    useJapaneseLocale(app);
    return RUN_ALL_TESTS();
}

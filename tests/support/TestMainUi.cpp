// The main of the window tests: as the logic tests' main, with a QApplication
// (offscreen unless another platform was asked for) so that windows can be made.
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

// Shared main of the interface's test executables: a widgets application on
// the offscreen platform, set up as the program sets itself up, so that
// views render the same on every machine.
#include "UX/toolkit/UXApplication.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    UX::useOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    UX::setUpInterface();
    KRTest::useBuiltModules();
    return RUN_ALL_TESTS();
}

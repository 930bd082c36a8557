// Shared main of the test executables: a Qt core application so that the
// event loop, timers and socket notifiers work in every test.
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    KRTest::useBuiltModules();
    return RUN_ALL_TESTS();
}

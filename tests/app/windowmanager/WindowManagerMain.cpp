// Main of the tests under a real X server: Xvfb with openbox (or, with
// VK_TEST_WINDOW_MANAGER=none, without a window manager), started before
// the application object and ended after it, the interface set up as the
// program sets itself up. Without them every test is skipped, saying why.
#include "UX/toolkit/UXApplication.h"
#include "tests/app/windowmanager/XServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const bool withWindowManager = qgetenv("VK_TEST_WINDOW_MANAGER") != "none";
    const bool started = XServer::start(withWindowManager);
    qputenv("QT_QPA_PLATFORM", started ? "xcb" : "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        UX::setUpInterface();
        KRTest::useBuiltModules();
        result = RUN_ALL_TESTS();
    }
    XServer::stop();
    return result;
}

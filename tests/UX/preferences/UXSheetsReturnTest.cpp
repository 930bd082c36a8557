// Return in the sheets the preferences show, delivered as the window system
// delivers it: it presses the sheet's default button (the sheets of the
// central-management page and the scanner's are tried with their pages).
#include "KR/sys/KRProxySettings.h"
#include "UX/buttons/UXButton.h"
#include "UX/preferences/pages/UXProxySettingsSheetController.h"
#include "UX/preferences/pages/UXSentraGatePreferencesWarningSheetController.h"
#include "UX/shared/UXFirewallAddRuleSheetController.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// Each test opens a sheet on an active window, sends Return through the window system to a chosen
// field or button, and reads the outcome from the sheet's state and its callback. The fixture owns
// the window and the fake clock, while the sheet is a local of the test and is gone before
// TearDown runs. Results are read in two stages: pressReturn runs the clock through the button's
// flash, then finish runs it through the sheet's completion delay.
struct SheetReturnFixture : ::testing::Test
{
    KRFakeScheduler clock;
    std::unique_ptr<UXBaseWindow> window;

    void SetUp() override
    {
        window = std::make_unique<UXBaseWindow>(QRectF(100, 100, 560, 420));
        window->makeKeyAndOrderFront();
        // Focus and key delivery depend on the window being active, so a failed wait here ends the
        // test before its body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // Work still scheduled within this second runs while the window exists.
        clock.advance(1);
        window.reset();
    }
    // Return as the window system hands it over, then the button's flash.
    void pressReturn(QWidget *focus)
    {
        focus->setFocus(Qt::TabFocusReason);
        UXTest::pressReturn(window->windowHandle());
        clock.advance(UXButton::kFlashDuration);
        // Drained after the clock moves, so that events posted by the timers are delivered too.
        KRTest::drainEvents();
    }
    void finish()
    {
        clock.advance(UXBaseWindow::kSheetCompletionDelay);
        KRTest::drainEvents();
    }
};

TEST_F(SheetReturnFixture, TheProxySheetAnswersReturnWithOK)
{
    UXProxySettingsSheetController sheet;
    // Stays empty until the callback runs, which tells a sheet that never ended from one that
    // ended with default settings.
    std::optional<KRProxySettings> result;
    sheet.beginSheetForWindow(window.get(), KRProxySettings(), [&](const KRProxySettings &s) { result = s; });
    // Without a host OK is grey: Return does nothing.
    pressReturn(sheet.proxyHostField()->lineEdit());
    EXPECT_FALSE(sheet.isShaking());
    EXPECT_EQ(window->attachedSheet(), sheet.sheetWindow());
    // With a host and port 0: OK is pressed and refuses with a shake.
    sheet.proxyHostField()->setStringValue(QStringLiteral("proxy.example"));
    // The sheet is told of the new host by hand, before Return is tried. The port set later needs
    // no such call, as OK can already be pressed with port 0.
    sheet.textFieldDidChanged(*sheet.proxyHostField());
    pressReturn(sheet.proxyHostField()->lineEdit());
    EXPECT_TRUE(sheet.isShaking());
    EXPECT_EQ(window->attachedSheet(), sheet.sheetWindow());
    clock.advance(UX::kSheetShakeDuration);

    sheet.proxyPortField()->setStringValue(QStringLiteral("3128"));
    pressReturn(sheet.proxyPortField()->lineEdit());
    // The sheet is detached once the flash is over; the result is read only after the completion
    // delay.
    EXPECT_FALSE(window->attachedSheet());
    finish();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isEnabled()) << "ended with OK";
    EXPECT_EQ(result->host(), QStringLiteral("proxy.example"));
    EXPECT_EQ(result->port(), 3128u);
}

TEST_F(SheetReturnFixture, TheWarningSheetAnswersReturnWithItsConfirmButton)
{
    UXSentraGatePreferencesWarningSheetController sheet;
    QList<long> codes;
    sheet.beginRestrictSheetForWindow(window.get(), QStringLiteral("http://a.example"),
                                      [&](long code) { codes << code; });
    pressReturn(sheet.cancelButton()); // the focus on Cancel: still the default
    EXPECT_FALSE(sheet.isShown());
    finish();
    // A list, not a single value, so a callback run twice would fail here.
    EXPECT_EQ(codes, QList<long>{1});
}

TEST_F(SheetReturnFixture, TheAddRuleSheetAnswersReturnWithAddOnlyWhenTheInputIsValid)
{
    UXFirewallAddRuleSheetController sheet;
    int confirmed = 0;
    sheet.beginSheetForWindow(window.get(), QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), nullptr,
                              [&](const QString &, const std::vector<UXFirewallRulePtr> &) { ++confirmed; });
    // Far above 65535, the highest port number; 443 below is in range.
    sheet.portField()->setStringValue(QStringLiteral("99999999"));
    sheet.textFieldDidChanged(*sheet.portField());
    // Without this check, a count of 0 would not show that the grey button was the reason.
    ASSERT_FALSE(sheet.addButton()->isEnabled());
    pressReturn(sheet.portField()->lineEdit());
    EXPECT_EQ(confirmed, 0) << "Add is grey: Return does nothing";
    EXPECT_EQ(window->attachedSheet(), sheet.sheetWindow());

    sheet.portField()->setStringValue(QStringLiteral("443"));
    sheet.textFieldDidChanged(*sheet.portField());
    ASSERT_TRUE(sheet.addButton()->isEnabled());
    pressReturn(sheet.portField()->lineEdit());
    finish();
    // Exactly one: the earlier Return on the grey button left no late confirmation behind.
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(window->attachedSheet());
}

} // namespace

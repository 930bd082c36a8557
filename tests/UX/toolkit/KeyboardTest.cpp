// The keyboard in windows: the reading order of Tab as a table, the focus
// ring's band, Tab kept within a sheet, Escape cancelling a sheet from
// any field and closing a panel, and Return pressing only a default button
// (in a sheet: its own, from wherever the focus is in it, and nothing else);
// a sheet opens on the view it names (or on the field its content's focus
// proxy is, its text selected), and a certificate well in it is a Tab stop
// that opens its chooser on Space or Return.
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXCertificateWell.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXTextField.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QApplication>
#include <functional>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct OrderCase
{
    const char *name;
    QList<QRectF> rects; // y down
    bool rightToLeft;
    QList<int> expected;
};

} // namespace

TEST(KeyViewOrder, RowsFromTheTopEachFromTheLeadingEdge)
{
    const OrderCase cases[] = {
        {"a column", {{0, 60, 100, 20}, {0, 0, 100, 20}, {0, 30, 100, 20}}, false, {1, 2, 0}},
        {"a row whose tops differ a little", {{200, 2, 80, 28}, {0, 0, 130, 26}, {100, 1, 80, 28}}, false, {1, 2, 0}},
        {"the same row right to left", {{200, 2, 80, 28}, {0, 0, 130, 26}, {100, 1, 80, 28}}, true, {0, 2, 1}},
        {"below the middle of the first: the next row", {{300, 12, 40, 20}, {0, 0, 200, 20}}, false, {1, 0}},
        {"a tall view and one beside its top", {{220, 10, 60, 20}, {0, 0, 200, 300}, {0, 320, 80, 20}}, false,
         {1, 0, 2}},
        {"nothing", {}, false, {}},
    };
    for (const OrderCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UX::keyViewOrder(c.rects, c.rightToLeft), c.expected);
    }
}

TEST(FocusRing, TheBandIsOutsideWhereTheBoundsLeaveRoomElseInside)
{
    struct Case
    {
        const char *name;
        QRectF shape;
        QRectF bounds;
        QPointF covered;
        QPointF uncovered;
    };
    const Case cases[] = {
        {"room around: outside", QRectF(5, 5, 20, 10), QRectF(0, 0, 30, 20), QPointF(3.5, 10), QPointF(10, 10)},
        {"flush with the bounds: inside", QRectF(0, 0, 30, 20), QRectF(0, 0, 30, 20), QPointF(1.5, 10),
         QPointF(15, 10)},
        {"room on three sides only: inside", QRectF(0, 4, 14, 14), QRectF(0, 0, 200, 22), QPointF(1.5, 11),
         QPointF(-1, 11)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPainterPath shape;
        shape.addRect(c.shape);
        const QPainterPath band = UX::focusRingBand(shape, c.bounds);
        EXPECT_TRUE(band.contains(c.covered));
        EXPECT_FALSE(band.contains(c.uncovered));
        EXPECT_TRUE(c.bounds.adjusted(-0.01, -0.01, 0.01, 0.01).contains(band.boundingRect()))
            << "drawn within the bounds";
    }
    EXPECT_TRUE(UX::focusRingBand(QPainterPath(), QRectF(0, 0, 10, 10)).isEmpty());
}

namespace {

// A sheet: a field, a Cancel button that answers Escape, and another button.
struct TestSheet
{
    TestSheet()
    {
        window.contentView()->addSubview(field);
        cancel->setKeyEquivalent(UXKeyEquivalentEscape);
        window.contentView()->addSubview(cancel);
        window.contentView()->addSubview(other);
    }

    UXBaseWindow window{QRectF(0, 0, 300, 120), UXWindowStyleMaskBorderless};
    UXTextField *field = new UXTextField(QRectF(20, 70, 200, 22));
    UXPushButton *cancel = new UXPushButton(QRectF(20, 20, 96, 28));
    UXPushButton *other = new UXPushButton(QRectF(180, 20, 96, 28));
};

class KeyboardWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<UXBaseWindow>(QRectF(100, 100, 400, 300));
        content = window->contentView();
        // Visually: a check box at the top, the field below, two buttons at the bottom (y up).
        check = new UXCheckBox(QRectF(20, 250, 200, 18));
        check->setTitle(QStringLiteral("Option"));
        content->addSubview(check);
        ok = new UXPushButton(QRectF(280, 20, 96, 28));
        ok->setTitle(QStringLiteral("OK"));
        content->addSubview(ok); // made before the others: Tab still reads the screen
        field = new UXTextField(QRectF(20, 200, 200, 22));
        content->addSubview(field);
        cancel = new UXPushButton(QRectF(170, 20, 96, 28));
        cancel->setTitle(QStringLiteral("Cancel"));
        content->addSubview(cancel);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QWidget *tab(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        return QApplication::focusWidget();
    }

    KRFakeScheduler clock;
    std::unique_ptr<UXBaseWindow> window;
    UXView *content = nullptr;
    UXCheckBox *check = nullptr;
    UXTextField *field = nullptr;
    UXPushButton *cancel = nullptr;
    UXPushButton *ok = nullptr;
};

TEST_F(KeyboardWindowTest, TabGoesRoundInReadingOrderFromNothingFocused)
{
    EXPECT_FALSE(check->hasFocus() || ok->hasFocus() || cancel->hasFocus()) << "no control looks focused at first";
    EXPECT_EQ(tab(), check);
    EXPECT_TRUE(UX::showsFocusRing(*check));
    EXPECT_EQ(tab(), field->lineEdit());
    EXPECT_EQ(tab(), cancel);
    EXPECT_EQ(tab(), ok);
    EXPECT_EQ(tab(), check) << "round again";
    EXPECT_EQ(tab(Qt::ShiftModifier), ok);

    // A disabled control is passed over.
    cancel->setEnabled(false);
    EXPECT_EQ(tab(Qt::ShiftModifier), field->lineEdit());
}

// A window that opens on a field holding text: the text is selected, and
// what is typed replaces it.
TEST(KeyboardWindow, AWindowOpensOnItsFieldWithItsTextSelected)
{
    KRFakeScheduler clock;
    UXBaseWindow window(QRectF(100, 100, 300, 120));
    auto *field = new UXTextField(QRectF(20, 70, 200, 22));
    window.contentView()->addSubview(field);
    field->setStringValue(QStringLiteral("127.0.0.1"));
    window.setInitialFirstResponder(field);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), field->lineEdit());
    QTest::keyClicks(field->lineEdit(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(field->stringValue(), QStringLiteral("10.0.0.2"));
}

// A sheet or a window that names no view to open on but whose content's
// focus proxy is a field (as the proxy settings sheet's is): the focus
// reaches the field through the proxy, its text is selected, and what is
// typed replaces it (the sheet each time it opens).
TEST_F(KeyboardWindowTest, OpenedOnAFieldThroughTheContentsFocusProxyItsTextIsSelected)
{
    TestSheet made;
    made.window.contentView()->setFocusProxy(made.field);
    for (const QString &typed : {QStringLiteral("new.host"), QStringLiteral("other.host")}) {
        SCOPED_TRACE(typed.toStdString());
        made.field->setStringValue(QStringLiteral("proxy.lan"));
        window->beginSheet(&made.window, [](long) {});
        ASSERT_EQ(QApplication::focusWidget(), made.field->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), typed);
        EXPECT_EQ(made.field->lineEdit()->text().toStdString(), typed.toStdString()) << "typing replaces the saved text";
        window->endSheet(&made.window, 0);
        clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
    }

    UXBaseWindow alone(QRectF(100, 100, 300, 120));
    auto *field = new UXTextField(QRectF(20, 70, 200, 22));
    alone.contentView()->addSubview(field);
    alone.contentView()->setFocusProxy(field);
    field->setStringValue(QStringLiteral("proxy.lan"));
    alone.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&alone));
    ASSERT_EQ(QApplication::focusWidget(), field->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("new.host"));
    EXPECT_EQ(field->lineEdit()->text().toStdString(), "new.host") << "typing replaces the saved text";
}

TEST_F(KeyboardWindowTest, TabStaysInTheSheetAndEscapeCancelsItFromItsField)
{
    TestSheet made;
    UXBaseWindow &sheet = made.window;
    UXTextField *sheetField = made.field;
    UXPushButton *sheetCancel = made.cancel;
    UXPushButton *sheetOk = made.other;
    int cancelled = 0;
    sheetCancel->setAction([&](UXControl &) { window->endSheet(&sheet, 0); ++cancelled; });
    std::optional<long> code;
    window->beginSheet(&sheet, [&](long returned) { code = returned; });

    QList<QWidget *> seen;
    sheetField->lineEdit()->setFocus();
    for (int i = 0; i < 4; ++i)
        seen << tab();
    EXPECT_EQ(seen, (QList<QWidget *>{sheetCancel, sheetOk, sheetField->lineEdit(), sheetCancel}))
        << "never into the window under the sheet";

    sheetField->lineEdit()->setFocus();
    QTest::keyClick(sheetField->lineEdit(), Qt::Key_Escape);
    clock.advance(UXButton::kFlashDuration + 0.01);
    EXPECT_EQ(cancelled, 1);
    clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_FALSE(window->attachedSheet());
}

TEST_F(KeyboardWindowTest, EscapeClosesAPanelOnlyWhenItClosesOnEscapeAndReturnNeedsADefaultButton)
{
    int pressed = 0;
    ok->setAction([&](UXControl &) { ++pressed; });
    check->setFocus(Qt::TabFocusReason);
    QTest::keyClick(check, Qt::Key_Return);
    clock.advance(UXButton::kFlashDuration + 0.01);
    EXPECT_EQ(pressed, 0) << "no default button: Return presses nothing";
    ok->setKeyEquivalent(UXKeyEquivalentReturn);
    QTest::keyClick(check, Qt::Key_Return);
    clock.advance(UXButton::kFlashDuration + 0.01);
    EXPECT_EQ(pressed, 1);

    QTest::keyClick(check, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible()) << "a window that does not close on Escape stays";
    window->setClosesOnEscape(true);
    QTest::keyClick(field->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// One rule for every sheet: Return, as the window system hands it over,
// presses the sheet's default button whatever has the focus in the sheet;
// a disabled default or none at all takes Return and presses nothing, and
// the default button of the window under the sheet never hears it.
TEST_F(KeyboardWindowTest, ReturnInASheetPressesItsDefaultButtonFromAnywhereInIt)
{
    int windowDefault = 0;
    ok->setKeyEquivalent(UXKeyEquivalentReturn);
    ok->setAction([&](UXControl &) { ++windowDefault; });

    TestSheet made;
    UXBaseWindow &sheet = made.window;
    UXTextField *sheetField = made.field;
    UXPushButton *sheetCancel = made.cancel;
    UXPushButton *sheetDefault = made.other;
    int pressed = 0;
    int cancelled = 0;
    sheetDefault->setAction([&](UXControl &) { ++pressed; });
    sheetCancel->setAction([&](UXControl &) { ++cancelled; });
    window->beginSheet(&sheet, [](long) {});
    ASSERT_EQ(window->attachedSheet(), &sheet);

    const struct
    {
        const char *name;
        QWidget *focus; // null: the sheet's content
        bool named;
        bool enabled;
        int pressed;
    } cases[] = {
        {"in the field", sheetField->lineEdit(), true, true, 1},
        {"on another button", sheetCancel, true, true, 1},
        {"on nothing in particular", nullptr, true, true, 1},
        {"the default disabled", sheetField->lineEdit(), true, false, 0},
        {"no default named", sheetField->lineEdit(), false, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pressed = 0;
        sheetDefault->setKeyEquivalent(c.named ? UXKeyEquivalentReturn : QString());
        sheetDefault->setEnabled(c.enabled);
        (c.focus ? c.focus : static_cast<QWidget *>(sheet.contentView()))->setFocus(Qt::TabFocusReason);
        UXTest::pressReturn(window->windowHandle());
        clock.advance(UXButton::kFlashDuration + 0.01);
        EXPECT_EQ(pressed, c.pressed);
        EXPECT_EQ(cancelled, 0);
        EXPECT_EQ(windowDefault, 0) << "the window under the sheet";
        EXPECT_EQ(window->attachedSheet(), &sheet);
    }
    window->endSheet(&sheet, 0);
    clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
}

// The sheet opens with its named field focused, each time it shows, so
// that typing goes there. The well beside the field is the next Tab stop
// (not while disabled), shows the ring, and Space or Return on it opens the
// chooser once, without pressing the sheet's default button.
TEST_F(KeyboardWindowTest, ASheetOpensOnItsFieldAndItsWellAnswersSpaceAndReturn)
{
    TestSheet made;
    UXBaseWindow &sheet = made.window;
    auto *well = new UXCertificateWell(QRectF(230, 60, 60, 44));
    sheet.contentView()->addSubview(well);
    well->setEnabled(true);
    made.other->setKeyEquivalent(UXKeyEquivalentReturn);
    int pressed = 0;
    made.other->setAction([&](UXControl &) { ++pressed; });
    sheet.setInitialFirstResponder(made.field);
    int asked = 0;
    UXCertificateWell::ChooserCompletion pending;
    well->setChooser([&](const UXCertificateWell::ChooserOptions &, UXCertificateWell::ChooserCompletion done) {
        ++asked;
        pending = std::move(done);
    });

    // Opened again on the text typed before: it is selected, as Tab leaves
    // a field, and what is typed replaces it.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening ? "opened again" : "opened");
        if (opening)
            made.field->lineEdit()->clearFocus();
        window->beginSheet(&sheet, [](long) {});
        EXPECT_EQ(QApplication::focusWidget(), made.field->lineEdit());
        QTest::keyClicks(QApplication::focusWidget(), opening ? QStringLiteral("cd") : QStringLiteral("ab"));
        EXPECT_EQ(made.field->lineEdit()->text(), opening ? QStringLiteral("cd") : QStringLiteral("ab"));
        window->endSheet(&sheet, 0);
        clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
    }

    window->beginSheet(&sheet, [](long) {});
    EXPECT_EQ(tab(), well);
    EXPECT_TRUE(UX::showsFocusRing(*well));
    const UXTest::Picture picture = UXTest::Picture::render(*well);
    const QColor edge = picture.pixel(QPointF(30, 3.5)); // the focus blue over the well's grey
    EXPECT_GT(edge.blue() - edge.red(), 100) << "the ring along the edge of the frame";
    EXPECT_EQ(tab(), made.cancel);
    EXPECT_EQ(tab(Qt::ShiftModifier), well) << "Shift+Tab";

    const struct
    {
        const char *name;
        std::function<void()> press;
    } keys[] = {
        {"Space", [&] { QTest::keyClick(well, Qt::Key_Space, Qt::NoModifier); }},
        {"Return", [&] { UXTest::pressReturn(window->windowHandle()); }},
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        const int before = asked;
        key.press();
        key.press(); // a repeat while the chooser is up opens no second one
        EXPECT_TRUE(well->isHighlighted());
        clock.advance(0.01);
        ASSERT_TRUE(KRTest::waitFor([&] { return asked == before + 1; }));
        clock.advance(UXButton::kFlashDuration + 0.01);
        EXPECT_EQ(asked, before + 1);
        EXPECT_EQ(pressed, 0) << "the default button never hears it";
        pending(false, QString());
        EXPECT_FALSE(well->isHighlighted());
    }

    well->setEnabled(false);
    EXPECT_FALSE(well->hasFocus());
    made.field->lineEdit()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tab(), made.cancel) << "a disabled well is passed over";
    window->endSheet(&sheet, 0);
    clock.advance(UXBaseWindow::kSheetCompletionDelay + 0.01);
}

} // namespace

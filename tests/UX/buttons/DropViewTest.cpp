// The drop view: drops and the open panel deliver paths to the delegate,
// refusals, and the geometry of its image and title.
#include "UX/buttons/UXDropView.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "tests/UX/buttons/ButtonTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

using UXButtonTest::rectNear;

namespace {

// Keeps the two delegate operations in separate lists, so a test can tell which one the view
// chose. Each call appends one entry, so a list's size is also the number of deliveries.
struct Delegate : UXDropViewDelegate
{
    QList<QSet<QString>> sets;
    QStringList singles;
    void dropView(UXDropView &, const QSet<QString> &paths) override { sets << paths; }
    void dropView(UXDropView &, const QString &path) override { singles << path; }
};

// Implements only the one-path operation.
struct SingleOnlyDelegate : UXDropViewDelegate
{
    using UXDropViewDelegate::dropView;
    QStringList singles;
    // Declaring this overload would hide the base's set overload by name, hence the
    // using-declaration above. A set sent here runs the inherited version and leaves the list
    // empty.
    void dropView(UXDropView &, const QString &path) override { singles << path; }
};

// Builds the payload of a file drag as local-file URLs. Order and duplicates are kept, so removing
// repeats or picking the first path is left to the view.
std::unique_ptr<QMimeData> files(const QStringList &paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Scripts the open panel for one test.
struct PanelScript
{
    // The presenter captures this object, so the script has to outlive any panel run; the
    // destructor takes the presenter out again. Declaring the script before the view makes it go
    // last.
    PanelScript()
    {
        UXOpenPanel::setPresenter([this](UXOpenPanel &panel, UXOpenPanel::Done done) {
            options = panel.options();
            level = panel.level();
            // The answer is held back rather than given here, which keeps the modal session open
            // until the test calls it.
            pending = std::move(done);
            ++shown;
        });
    }
    ~PanelScript() { UXOpenPanel::setPresenter(nullptr); }
    UXOpenPanel::Options options;
    int level = 0;
    int shown = 0;
    UXOpenPanel::Done pending;
};

// The size is in view units and the 2.0 is the pixel scale: a 32 by 32 image still lays out as 32
// by 32.
QImage image(double w, double h)
{
    QImage picture = UX::newImage(QSizeF(w, h), 2.0);
    picture.fill(Qt::darkGray);
    return picture;
}

} // namespace

TEST(DropView, DropsDeliverASetOrTheFirstPath)
{
    UXDropView view(QRectF(0, 0, 200, 120));
    Delegate delegate;
    view.setDelegate(&delegate);
    // The repeated path serves both modes: the set has to shrink three URLs to two entries, and
    // the single mode has to pick the first URL.
    const auto three = files({QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b"), QStringLiteral("/tmp/a")});

    EXPECT_EQ(view.draggingEntered(*three), Qt::CopyAction);
    EXPECT_TRUE(view.isHighlighted());
    EXPECT_TRUE(view.performDragOperation(*three));
    // Entering turns the highlight on and the drop itself turns it off, with no separate exit
    // call.
    EXPECT_FALSE(view.isHighlighted());
    ASSERT_EQ(delegate.sets.size(), 1);
    EXPECT_EQ(delegate.sets[0], (QSet<QString>{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));

    view.setAllowsMultipleSelection(false);
    EXPECT_TRUE(view.performDragOperation(*three));
    EXPECT_EQ(delegate.singles, QStringList{QStringLiteral("/tmp/a")});

    // Nothing but web addresses: refused.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/x"))});
    EXPECT_EQ(view.draggingEntered(web), Qt::IgnoreAction);
    EXPECT_FALSE(view.performDragOperation(web));

    // A delegate without the matching operation gets nothing; the drop is taken.
    SingleOnlyDelegate single;
    view.setDelegate(&single);
    view.setAllowsMultipleSelection(true);
    // The result says that the view accepted the drop, not that the delegate made use of it.
    EXPECT_TRUE(view.performDragOperation(*three));
    EXPECT_TRUE(single.singles.isEmpty());
}

TEST(DropView, DisabledOrDuringAModalSessionDropsAreRefused)
{
    UXDropView view(QRectF(0, 0, 200, 120));
    Delegate delegate;
    view.setDelegate(&delegate);
    const auto one = files({QStringLiteral("/tmp/a")});

    view.setEnabled(false);
    EXPECT_EQ(view.draggingEntered(*one), Qt::IgnoreAction);
    EXPECT_FALSE(view.isHighlighted());
    // The drop is refused on its own account as well, not just through the answer given on
    // entering.
    EXPECT_FALSE(view.performDragOperation(*one));
    view.setEnabled(true);

    // Only the notification is posted, with a null panel, so the refusal depends on the view
    // hearing it and not on a real panel. The matching stop below lifts it.
    UXButtonTest::postWillRun();
    EXPECT_EQ(view.draggingEntered(*one), Qt::IgnoreAction);
    EXPECT_FALSE(view.isHighlighted());
    EXPECT_FALSE(view.performDragOperation(*one));
    UXButtonTest::postDidStop();
    EXPECT_TRUE(view.performDragOperation(*one));
    // One set after three attempts: neither refused drop reached the delegate.
    EXPECT_EQ(delegate.sets.size(), 1);
}

TEST(DropView, AClickRunsTheOpenPanelAsAModalSession)
{
    PanelScript script;
    UXDropView view(QRectF(0, 0, 200, 120));
    Delegate delegate;
    view.setDelegate(&delegate);
    view.setOpenPanelTitle(QStringLiteral("Choose files to scan"));
    view.setOpenPanelPrompt(QStringLiteral("Scan"));
    int actions = 0;
    view.setAction([&](UXControl &) { ++actions; });

    view.performClick();
    EXPECT_EQ(actions, 1);     // the action at once,
    // This must be checked before events are processed, because the wait below runs the turn on
    // which the panel appears.
    EXPECT_EQ(script.shown, 0); // the panel on a later turn
    ASSERT_TRUE(KRTest::waitFor([&] { return script.shown == 1; }));
    EXPECT_EQ(script.options.title, QStringLiteral("Choose files to scan"));
    EXPECT_EQ(script.options.prompt, QStringLiteral("Scan"));
    EXPECT_TRUE(script.options.canChooseDirectories);
    EXPECT_TRUE(script.options.allowsMultipleSelection);
    EXPECT_EQ(script.level, int(UXPopUpMenuWindowLevel));
    EXPECT_TRUE(UXIsModalSessionActive());
    EXPECT_TRUE(view.isDisabledByModalPanel());
    // The view is disabled by its own panel here, so the action count stays at 1 and no second
    // panel is queued.
    view.performClick(); // refused meanwhile
    EXPECT_EQ(actions, 1);

    // Answering ends the session and delivers the paths before the call returns, so the checks
    // that follow need no wait.
    script.pending(UXModalResponseOK, {QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")});
    EXPECT_FALSE(UXIsModalSessionActive());
    EXPECT_FALSE(view.isDisabledByModalPanel());
    ASSERT_EQ(delegate.sets.size(), 1);
    EXPECT_EQ(delegate.sets[0], (QSet<QString>{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")}));

    // Cancelled: nothing. One path only without multiple selection.
    view.setAllowsMultipleSelection(false);
    view.setCanChooseDirectories(false);
    view.performClick();
    // Has to be an ASSERT: without a second panel, the stored answer would still be the first
    // run's and would be called twice.
    ASSERT_TRUE(KRTest::waitFor([&] { return script.shown == 2; }));
    EXPECT_FALSE(script.options.allowsMultipleSelection);
    EXPECT_FALSE(script.options.canChooseDirectories);
    // A path is passed along with the cancel on purpose, to show that the response code decides
    // and not an empty list.
    script.pending(UXModalResponseCancel, {QStringLiteral("/tmp/c")});
    EXPECT_TRUE(delegate.singles.isEmpty());
}

TEST(DropView, ImageAboveTitleCentredAsABlock)
{
    UXDropView view(QRectF(0, 0, 200, 120));
    view.setImage(image(32, 32));
    view.setTitle(QStringLiteral("Drop files here"));
    const double th =
        UXTextLayout(*view.attributedTitle(), UXTextLayoutUnlimited).usedSize().height();
    // The block is title, a gap of 20, then the 32 high image. With a title height of 16 it is 68
    // high and starts at (120 - 68) / 2 = 26. As y grows upwards, the title sits at 26 and the
    // image at 26 + 68 - 32 = 62.
    const double block = th + 20 + 32;
    EXPECT_TRUE(rectNear(view.imageRect(), QRectF(84, (120 - block) / 2 + block - 32, 32, 32), 1e-9));
    EXPECT_DOUBLE_EQ(view.titleRect().y(), (120 - block) / 2);
    EXPECT_DOUBLE_EQ(view.titleRect().height(), th);

    // A title wider than the view wraps within the bezel's width less 4,
    // centred, and the block grows by its lines: no line is left out.
    view.setTitle(QStringLiteral("Drop files and folders here, or click to choose them in a panel"));
    const QRectF wrapped = view.titleRect();
    EXPECT_LE(wrapped.width(), 196);
    EXPECT_GT(wrapped.width(), 150);
    EXPECT_DOUBLE_EQ(wrapped.x(), (200 - wrapped.width()) / 2);
    EXPECT_GE(wrapped.height(), 2 * th);
    // Laying the same text out at the limit of 200 - 4 = 196 must give the same height, so the
    // view measures and wraps with one width.
    EXPECT_DOUBLE_EQ(wrapped.height(), UXTextLayout(*view.attributedTitle(), 196).usedSize().height());
    EXPECT_DOUBLE_EQ(wrapped.y(), (120 - (wrapped.height() + 20 + 32)) / 2);

    // Its look: a light fill, a dashed border darker while highlighted.
    view.setTitle(QString());
    view.setImage(QImage());
    // Title and image were cleared first, so the middle pixel shows the bare fill. At scale 2 a
    // pixel is half a point, which puts 119.75 in the centre of the outermost row.
    UXTest::Picture picture = UXTest::Picture::render(view, 2.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 60}), QColor(246, 246, 246)));
    QList<QColor> edge = picture.row(119.75);
    int dashes = 0;
    for (const QColor &c : edge)
        dashes += UXTest::colorNear(c, QColor(212, 212, 212), 6) ? 1 : 0;
    EXPECT_GT(dashes, 100);
    EXPECT_LT(dashes, 300); // gaps between the dashes
    view.setHighlighted(true);
    picture = UXTest::Picture::render(view, 2.0);
    // One darker pixel is enough, since the row also crosses the gaps between dashes.
    bool darker = false;
    for (const QColor &c : picture.row(119.75))
        darker = darker || UXTest::colorNear(c, QColor(184, 184, 184), 6);
    EXPECT_TRUE(darker);
}

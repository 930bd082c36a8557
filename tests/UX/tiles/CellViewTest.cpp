// The cell-view tree (hit tests, coordinates, mirroring, drawing, the tile's
// picture) and the standard cell views: labels, links, images and the split
// button.
#include "UX/text/NSString+UX.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/tiles/UXComboButtonTileCellView.h"
#include "UX/tiles/UXImageTileCellView.h"
#include "UX/tiles/UXLabelTileCellView.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXLayer.h"
#include "tests/UX/tiles/TileTestSupport.h"
#include "tests/support/UXFakeWorkspace.h"
#include "tests/support/UXRenderProbe.h"

#include <QGuiApplication>
#include <QPainter>
#include <gtest/gtest.h>

using UXTileTest::rectNear;
using UXTileTest::TileWindow;

namespace {

// A cell view that fills its bounds and a band beyond them with a colour.
struct Swatch : UXTileCellView
{
    Swatch(const QRectF &frame, UXTileCellView *superview) : UXTileCellView(frame, superview) {}
    // The fill reaches 20 points past the bounds on all four sides, so a missing clip shows up as
    // this colour in places where a test expects another one.
    void draw(QPainter &painter) override { painter.fillRect(bounds().adjusted(-20, -20, 20, 20), color); }
    bool isAcceptEvents() const override { return accepts; }
    QColor color = Qt::red;
    // A test can turn this off on a built tile to see what the hit test does with a view that
    // declines the mouse.
    bool accepts = true;
};

// A tile of 146 × 316 with a swatch at (10, 10, 40, 40) holding a child.
struct SwatchTile : UXTileCell
{
    SwatchTile(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
        : UXTileCell(view, frame, selected, index, std::move(object))
    {
        // In root coordinates, left to right, outer covers 10 to 50, inner 15 to 25 and later 30
        // to 70 on both axes. The square from 30 to 50 belongs to outer and later at once, and the
        // order of these calls puts later on top there. The tests' points and colours depend on
        // these numbers.
        outer = UXTileCellView::addToView<Swatch>(*rootView(), QRectF(10, 10, 40, 40));
        inner = UXTileCellView::addToView<Swatch>(*outer, QRectF(5, 5, 10, 10));
        inner->color = Qt::blue;
        later = UXTileCellView::addToView<Swatch>(*rootView(), QRectF(30, 30, 40, 40));
        later->color = Qt::green;
    }
    Swatch *outer;
    Swatch *inner;
    Swatch *later;
};

// Builds the tile at the index as a SwatchTile. The cell class has to be set before the tile is
// asked for, because the static_cast relies on it. The pointer from cellAtIndex is dropped on
// return, so the reference is good only while the content manager keeps that tile cached; don't
// reload or change the cell class while using it.
SwatchTile &swatchTile(TileWindow &shown, qsizetype index)
{
    shown.content().setCellClass(UXTileCellClass::of<SwatchTile>());
    return *static_cast<SwatchTile *>(shown.content().cellAtIndex(index).get());
}

} // namespace

TEST(TileCellViews, HitTestingAndCoordinates)
{
    TileWindow shown(3);
    SwatchTile &tile = swatchTile(shown, 0);
    UXRootTileCellView &root = *tile.rootView();
    EXPECT_TRUE(rectNear(root.frame(), tile.frame()));
    EXPECT_EQ(tile.outer->cell(), &tile);
    EXPECT_EQ(tile.inner->rootView(), &root);

    // Points are relative to the root's top left corner, although the root's frame is in document
    // coordinates. For (17, 17), taking off outer's origin gives (7, 7), and taking off inner's
    // (5, 5) gives (2, 2). The point (40, 40) lies in both outer and later, and becomes (10, 10)
    // in later.
    struct Case
    {
        QPointF point;
        UXTileCellView *view;
        QPointF pointIn;
    } cases[] = {
        {{1, 1}, &root, {1, 1}},                  // in the root, in no child
        {{12, 12}, tile.outer, {2, 2}},           // a parent, in none of its children
        {{17, 17}, tile.inner, {2, 2}},           // descends into the child
        {{40, 40}, tile.later, {10, 10}},         // overlapping: the later wins
        {{146, 10}, nullptr, {}},                 // the maximum edge is outside
        {{-0.5, 10}, nullptr, {}},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a call that leaves the out parameter unwritten
        // fails. On a miss the test asks nothing of it.
        QPointF in(-1, -1);
        EXPECT_EQ(root.viewFromPoint(c.point, &in), c.view) << c.point.x() << "," << c.point.y();
        if (c.view) {
            EXPECT_EQ(in, c.pointIn) << c.point.x() << "," << c.point.y();
        }
    }
    EXPECT_EQ(root.hitTest(QPointF(1, 1)), UXTileHitTestNone); // the root itself
    EXPECT_EQ(root.hitTest(QPointF(40, 40)), UXTileHitTestSelectAndTrack);
    // Outer also covers (40, 40) and still accepts events, yet the result is none: the topmost
    // view at the point decides, and the hit test doesn't fall through to the one beneath.
    tile.later->accepts = false;
    EXPECT_EQ(root.hitTest(QPointF(40, 40)), UXTileHitTestNone);

    // Clipped to the cell view, to each ancestor and to the tile.
    EXPECT_TRUE(rectNear(tile.inner->translateRectToRoot(QRectF(0, 0, 100, 100)), QRectF(15, 15, 10, 10)));
    // This rectangle ends at x = -5, left of the inner swatch's bounds, so clipping leaves nothing
    // of it.
    EXPECT_TRUE(tile.inner->translateRectToView(QRectF(-10, -10, 5, 20)).isEmpty());
    // Later is 40 wide, so from 20 on just 20 points remain of the 500 asked for. Its origin (30,
    // 30) plus (20, 20) gives (50, 50) in the tile, and the tile's own origin is added because the
    // result is in document coordinates, unlike that of translateRectToRoot.
    EXPECT_TRUE(rectNear(tile.later->translateRectToView(QRectF(20, 20, 500, 500)),
                         QRectF(tile.frame().topLeft() + QPointF(50, 50), QSizeF(20, 20))));

    // A hidden root: no hit, no tracking.
    root.setHidden(true);
    EXPECT_EQ(root.viewFromPoint(QPointF(40, 40)), nullptr);
    EXPECT_EQ(root.hitTest(QPointF(40, 40)), UXTileHitTestNone);
    // The event carries a point in the tile view's coordinates, so the point in the tile is first
    // moved to the document and then converted.
    root.trackMouse(UXEvent::mouseEvent(UXEventTypeLeftMouseDown, shown.tiles,
                                        shown.tiles->convertPointFromDocument(tile.frame().topLeft() + QPointF(40, 40))));
    EXPECT_EQ(root.mouseDownView(), nullptr);
}

TEST(TileCellViews, AddToViewMirrorsInRightToLeft)
{
    const struct
    {
        UXUserInterfaceLayoutDirection direction;
        // Right to left, the child keeps its distance from the opposite edge: 200 - 10 - 30 = 160.
        double x;
    } cases[] = {{UXUserInterfaceLayoutDirectionLeftToRight, 10}, {UXUserInterfaceLayoutDirectionRightToLeft, 160}};
    for (const auto &c : cases) {
        // The direction has to be in force before the child is added, since the frame is already
        // mirrored when addToView returns.
        UXLayoutDirectionScope direction(c.direction);
        UXTileCellView parent(QRectF(0, 0, 200, 100), nullptr);
        UXTileCellView *child = UXTileCellView::addToView(parent, QRectF(10, 5, 30, 20));
        EXPECT_TRUE(rectNear(child->frame(), QRectF(c.x, 5, 30, 20)));
        EXPECT_EQ(parent.subviews(), QList<UXTileCellView *>{child});
        EXPECT_EQ(child->superview(), &parent);
    }
}

TEST(TileCellViews, DrawingIsClippedAndHiddenRootsDrawNothing)
{
    TileWindow shown(3);
    SwatchTile &tile = swatchTile(shown, 0);
    const QPointF origin = tile.frame().topLeft();
    QImage image(QSize(200, 400), QImage::Format_ARGB32_Premultiplied);
    // Starts from white on each call, so the draw with the hidden root can't pass or fail on
    // pixels left by the one before.
    const auto draw = [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        // The hierarchy draws at the tile's place in the document. Taking off the origin brings it
        // to the image's corner, and the extra 10 points leave a margin, which the lookup below
        // adds back: tile point (12, 12) is pixel (22, 22).
        painter.translate(-origin + QPointF(10, 10));
        tile.rootView()->drawHierarchy(painter);
    };
    const auto at = [&](double x, double y) { return image.pixelColor(int(x + 10), int(y + 10)); };
    draw();
    EXPECT_EQ(at(12, 12), QColor(Qt::red));
    EXPECT_EQ(at(17, 17), QColor(Qt::blue));
    // Unclipped, the inner swatch would paint from -5 to 45 in the tile and turn this point blue.
    // Its frame ends at 25, and that edge is already outside.
    EXPECT_EQ(at(25, 12), QColor(Qt::red));   // the inner swatch's band stays inside its frame
    EXPECT_EQ(at(45, 45), QColor(Qt::green)); // the later child lies above
    EXPECT_EQ(at(5, 5), QColor(Qt::white));   // the outer swatch's band stays inside its frame
    tile.rootView()->setHidden(true);
    draw();
    EXPECT_EQ(at(12, 12), QColor(Qt::white));

    // The tile's picture: one point wider and higher than the tile.
    tile.rootView()->setHidden(false);
    const auto layer = tile.contentLayer();
    EXPECT_TRUE(rectNear(layer->frame(), QRectF(0, 0, 146, 316)));
    const QImage &contents = layer->contents();
    // The picture may hold several pixels per point, so its size is divided by the ratio before
    // comparing: 146 + 1 by 316 + 1. The colour lookup below multiplies by the same ratio, and has
    // no margin to add.
    EXPECT_EQ(contents.size() / contents.devicePixelRatio(), QSize(147, 317));
    const double s = contents.devicePixelRatio();
    EXPECT_EQ(contents.pixelColor(int(12 * s), int(12 * s)), QColor(Qt::red));
}

TEST(TileCellViews, TrackingRoutesTheMouseToTheCellViewPressed)
{
    // Writes down the handlers that reach it, in order, and does nothing else with the events.
    struct Recorder : Swatch
    {
        using Swatch::Swatch;
        unsigned hitTest(const QPointF &) override { return UXTileHitTestTrack; } // keeps the tile
        void mouseDown(const UXEvent &) override { events.append("down"); }
        void mouseDragged(const UXEvent &) override { events.append("dragged"); }
        void mouseUp(const UXEvent &) override { events.append("up"); }
        QStringList events;
    };
    TileWindow shown(3);
    SwatchTile &tile = swatchTile(shown, 0);
    // Lies clear of the swatches, the last of which ends at 70, so the press at (90, 90) can't
    // land on one of them.
    auto *recorder = UXTileCellView::addToView<Recorder>(*tile.rootView(), QRectF(80, 80, 40, 40));
    const QPointF at = tile.frame().topLeft() + QPointF(90, 90);
    // Still in the tile but outside the recorder, which ends at 120. The drag and the release must
    // reach the recorder all the same, because tracking stays with the view that took the press.
    const QPointF off = tile.frame().topLeft() + QPointF(140, 300);
    shown.tiles->window()->activateWindow();
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(at));
    // The tile view hands the press to the tile that is now cached; ours
    // was built before and is still that tile.
    ASSERT_EQ(shown.content().cellAtIndex(0).get(), static_cast<UXTileCell *>(&tile));
    QTest::mouseMove(shown.tiles, shown.at(off));
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(off));
    // The comparison covers order as well as number: two drags are expected although the test
    // sends one move. After the release the root must have forgotten the pressed view.
    EXPECT_EQ(recorder->events, (QStringList{"down", "dragged", "dragged", "up"}));
    EXPECT_EQ(tile.rootView()->mouseDownView(), nullptr);
}

TEST(TileCellViews, LabelsDrawTheirTitleOnlyWhenTheyHaveOne)
{
    TileWindow shown(1);
    shown.content().setCellClass(UXTileCellClass::of<SwatchTile>());
    auto cell = shown.content().cellAtIndex(0);
    auto *label = UXTileCellView::addToView<UXLabelTileCellView>(*cell->rootView(), QRectF(0, 100, 146, 40));
    auto *links = UXTileCellView::addToView<UXAttributedLabelTileCellView>(*cell->rootView(), QRectF(0, 200, 146, 40));
    QImage image(QSize(146, 316), QImage::Format_ARGB32_Premultiplied);
    // Draws one view by itself on white and counts the pixels that changed in the rows of its
    // frame. Zero means that nothing was drawn; the bound of 20 used below merely tells text from
    // a stray pixel and says nothing about its shape.
    const auto inkIn = [&](UXTileCellView &view) {
        image.fill(Qt::white);
        QPainter painter(&image);
        UXRootTileCellView::drawView(painter, view, view.frame());
        painter.end();
        int ink = 0;
        for (int y = int(view.frame().y()); y < int(UX::maxY(view.frame())); ++y)
            for (int x = 0; x < 146; ++x)
                ink += image.pixelColor(x, y) != QColor(Qt::white);
        return ink;
    };
    // Has to run before the titles are set, as it checks the labels in their untitled state.
    EXPECT_EQ(inkIn(*label), 0);
    EXPECT_EQ(inkIn(*links), 0);
    label->setTitle(QStringLiteral("Trojan.Generic"));
    links->setTitle(UX::attributedStringWithPreprocessedURLs(QStringLiteral("No links here")));
    EXPECT_GT(inkIn(*label), 20);
    EXPECT_GT(inkIn(*links), 20);
    // Without links the cell view lets the tile view have the mouse.
    EXPECT_FALSE(links->isAcceptEvents());
    // The point is inside the attributed label, whose frame runs from y = 200 to 240, so the
    // result comes from the label having no links and not from missing it.
    EXPECT_EQ(cell->rootView()->hitTest(QPointF(20, 220)), UXTileHitTestNone);
}

namespace {

// A tile with one line of text holding a link at its start.
struct LinkTile : UXTileCell
{
    LinkTile(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
        : UXTileCell(view, frame, selected, index, std::move(object))
    {
        label = UXTileCellView::addToView<UXAttributedLabelTileCellView>(*rootView(), QRectF(0, 100, 146, 40));
        // The markup turns "Learn more" into a link to the quoted address and leaves the rest as
        // plain text. As the link comes first, a point just inside the title's left edge falls on
        // it.
        label->setTitle(UX::attributedStringWithPreprocessedURLs(
            QStringLiteral("{$LINK URL = 'https://example.org/x'$}Learn more{$LINK END$} about it")));
    }
    UXAttributedLabelTileCellView *label;
};

} // namespace

TEST(TileCellViews, LinksOpenOnlyOnAReleaseOverThem)
{
    // Stands in for the real workspace and records the addresses opened. It is installed before
    // the clicks and, being declared first, outlives the tile window.
    UXFakeWorkspace workspace;
    UXWorkspaceScope installed(workspace);
    TileWindow shown(3);
    shown.content().setCellClass(UXTileCellClass::of<LinkTile>());
    // Fetches the tile anew on each call. A tile gets its selected state when it is constructed,
    // and reloading rebuilds it, so a label pointer kept across presses and reloads could dangle.
    const auto label = [&] { return static_cast<LinkTile *>(shown.content().cellAtIndex(1).get())->label; };
    ASSERT_TRUE(label()->isAcceptEvents());
    const QPointF tileOrigin = shown.content().boundingItemRectAtIndex(1).topLeft();
    // Adds up the nested origins, tile in document, label in tile and title in label, then steps a
    // little way into the first letters.
    const QPointF onLink = tileOrigin + label()->frame().topLeft() + label()->titleRect().topLeft() + QPointF(5, 8);
    // In the same tile but above the label, which starts at y = 100, so leaving the link doesn't
    // mean leaving the tile.
    const QPointF offLink = tileOrigin + QPointF(70, 20);
    ASSERT_TRUE(label()->URLHolderFromPoint(onLink - tileOrigin - label()->frame().topLeft()));
    EXPECT_EQ(shown.content().cellAtIndex(1)->rootView()->hitTest(onLink - tileOrigin), UXTileHitTestSelectAndTrack);

    // Tile 1 is left out on purpose: the press on its link must replace this selection with that
    // tile alone.
    shown.content().setSelection(KRIndexSet{0, 2});
    // Pressed, dragged off, released: nothing opens; the tile is selected alone.
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(onLink));
    EXPECT_EQ(shown.content().selection(), KRIndexSet{1});
    ASSERT_TRUE(label()->currentHolder());
    EXPECT_TRUE(label()->currentHolder()->isUnderlined());
    QTest::mouseMove(shown.tiles, shown.at(offLink));
    // Passes whether the label drops its holder or keeps it without the underline; what counts is
    // that the link no longer looks pressed.
    EXPECT_FALSE(label()->currentHolder() && label()->currentHolder()->isUnderlined());
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(offLink));
    EXPECT_TRUE(workspace.openedURLs.isEmpty());

    // Off and back on: opens exactly once.
    QTest::mousePress(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(onLink));
    QTest::mouseMove(shown.tiles, shown.at(offLink));
    QTest::mouseMove(shown.tiles, shown.at(onLink));
    QTest::mouseRelease(shown.tiles, Qt::LeftButton, Qt::NoModifier, shown.at(onLink));
    EXPECT_EQ(workspace.openedURLs, QList<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
    // Neither of the two presses on the link is reported as a click on the tile.
    EXPECT_TRUE(shown.items.clicked.isEmpty());

    // Hovering pushes the hand cursor; rebuilding the tile under it pops it.
    UXTileViewEventManager &events = shown.tiles->eventManager();
    events.mouseMoved(UXEvent::mouseEvent(UXEventTypeMouseMoved, shown.tiles, shown.tiles->convertPointFromDocument(onLink)));
    ASSERT_TRUE(label()->currentHolder());
    // Qt keeps override cursors on a stack for the whole application and returns null when it is
    // empty. The check after the reload therefore proves that the push was matched by a pop;
    // otherwise the hand would stay after the tile under it was replaced.
    EXPECT_TRUE(QGuiApplication::overrideCursor());
    shown.content().reloadItem(1);
    shown.content().reloadData();
    events.mouseExited(UXEvent::mouseEvent(UXEventTypeMouseExited, shown.tiles, QPointF(0, 0)));
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST(TileCellViews, ImagesAreCentredAndMirroredInRightToLeft)
{
    // A picture of 10 by 6 in a view of 30 by 20 is centred at x = (30 - 10) / 2 = 10 and y = 7,
    // so it covers columns 10 to 19 and rows 7 to 12. The red column shows which way round it is.
    QImage picture(QSize(10, 6), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    for (int y = 0; y < 6; ++y)
        picture.setPixelColor(0, y, Qt::red); // a red left edge
    for (const auto direction : {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
        UXLayoutDirectionScope scope(direction);
        UXImageTileCellView view(QRectF(0, 0, 30, 20), nullptr);
        view.setImage(picture);
        const bool rtl = direction == UXUserInterfaceLayoutDirectionRightToLeft;
        // The stored image is itself flipped, so the red edge is in column 9 before anything is
        // drawn.
        EXPECT_EQ(view.image().pixelColor(rtl ? 9 : 0, 3), QColor(Qt::red));
        QImage canvas(QSize(30, 20), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        view.draw(painter);
        painter.end();
        EXPECT_EQ(canvas.pixelColor(rtl ? 19 : 10, 10), QColor(Qt::red));
        EXPECT_EQ(canvas.pixelColor(rtl ? 10 : 19, 10), QColor(Qt::white));
        // Column 5 is left of the picture, and the canvas began transparent, so the view must
        // paint no background of its own.
        EXPECT_EQ(canvas.pixelColor(5, 10).alpha(), 0);
    }
}

TEST(TileCellViews, SplitButtonHalves)
{
    const struct
    {
        UXUserInterfaceLayoutDirection direction;
        // The halves overlap by one point. Left to right, the menu half starts at 200 - 22.5 =
        // 177.5 while the button ends at 178.5; right to left, the button starts at 200 - 178.5 =
        // 21.5 while the menu half ends at 22.5.
        QRectF button, menu;
    } cases[] = {
        {UXUserInterfaceLayoutDirectionLeftToRight, {0, 0, 178.5, 24}, {177.5, 0, 22.5, 24}},
        {UXUserInterfaceLayoutDirectionRightToLeft, {21.5, 0, 178.5, 24}, {0, 0, 22.5, 24}},
    };
    for (const auto &c : cases) {
        UXLayoutDirectionScope direction(c.direction);
        UXComboButtonTileCellView combo(QRectF(0, 0, 200, 24), nullptr);
        EXPECT_TRUE(rectNear(combo.button()->frame(), c.button));
        EXPECT_TRUE(rectNear(combo.menuButton()->frame(), c.menu));
        EXPECT_FALSE(combo.menuButton()->image().isNull());
        // The container leaves the mouse to its parts.
        EXPECT_FALSE(combo.isAcceptEvents());
        EXPECT_TRUE(combo.button()->isAcceptEvents());
    }
    // The smallest size holds even for an empty title without an image.
    for (const QString &title : {QString(), QStringLiteral("Quarantine"),
                                 QStringLiteral("A very long action title that is wide")}) {
        const QRectF size =
            UXComboButtonTileCellView::boundingRectWithImage(QImage(), title, UXComboButtonTileCellView::defaultFont());
        EXPECT_GE(size.width(), 103) << title.toStdString();
        EXPECT_GE(size.height(), 24) << title.toStdString();
        EXPECT_EQ(size.topLeft(), QPointF(0, 0));
    }
    // A constant width would meet the lower bound above, so this also demands that a long title
    // widens the button.
    EXPECT_GT(UXComboButtonTileCellView::boundingRectWithImage(QImage(), QStringLiteral("A very long action title that is wide"),
                                                               UXComboButtonTileCellView::defaultFont())
                  .width(),
              103);
}

TEST(TileCellViews, ADisabledButtonSendsNothing)
{
    TileWindow shown(1);
    // Done before the tile and its button exist; the button then starts out disabled without being
    // told so itself.
    shown.content().setEnabled(false);
    auto cell = shown.content().cellAtIndex(0);
    auto *button = UXTileCellView::addToView<UXButtonTileCellView>(*cell->rootView(), QRectF(10, 10, 100, 24));
    int sent = 0;
    button->setAction([&](UXButtonTileCellView &) { ++sent; });
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->isAcceptEvents());
    // Called directly, past any hit testing, so performClick itself has to check the enabled
    // state.
    button->performClick();
    EXPECT_EQ(sent, 0);
    // The button's own setting is enough to make it work again, though the content is still
    // disabled.
    button->setEnabled(true);
    button->performClick();
    EXPECT_EQ(sent, 1);
}

// The texts a tile view keeps laid out for the tiles it builds again.
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXTextLayout.h"
#include "UX/tiles/UXLabelTileCellView.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileTextLayouts.h"
#include "UX/toolkit/NSFont+UX.h"
#include "tests/UX/tiles/TileTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

using UXTileTest::TileWindow;

namespace {

UXAttributedString text(const QString &string, const QColor &color = Qt::black, double points = 13)
{
    return UXAttributedString(string,
                              {{NSFontAttributeName, UX::systemFontOfSize(points)}, {NSForegroundColorAttributeName, color}});
}

// Added to each item's number in the tiles' names.
qsizetype g_NameOffset = 0;

// A tile with two labels: a name of its item and a text every tile shares.
struct NamedTile : UXTileCell
{
    NamedTile(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
        : UXTileCell(view, frame, selected, index, std::move(object))
    {
        const qsizetype *item = presentedObject<qsizetype>();
        name = UXTileCellView::addToView<UXLabelTileCellView>(*rootView(), QRectF(10, 100, 126, 40));
        name->setTitle(QStringLiteral("file-%1.bin").arg(item ? *item + g_NameOffset : -1));
        shared = UXTileCellView::addToView<UXLabelTileCellView>(*rootView(), QRectF(10, 200, 126, 20));
        shared->setTitle(QStringLiteral("Neutralize"));
    }
    UXLabelTileCellView *name;
    UXLabelTileCellView *shared;
};

QImage picture(const TileWindow &shown)
{
    shown.paint();
    return shown.tiles->grab().toImage();
}

} // namespace

TEST(TileTextLayouts, ATextIsKeptBySizeAndAttributes)
{
    UXTileTextLayouts layouts;
    const auto first = layouts.layout(text(QStringLiteral("Trojan.Generic.12")), QSizeF(126, 40));
    ASSERT_TRUE(first && first->lines);
    EXPECT_GT(first->height, 0);
    EXPECT_EQ(layouts.layout(text(QStringLiteral("Trojan.Generic.12")), QSizeF(126, 40)), first);
    // Another size, colour or font is another layout.
    EXPECT_NE(layouts.layout(text(QStringLiteral("Trojan.Generic.12")), QSizeF(60, 40)), first);
    EXPECT_NE(layouts.layout(text(QStringLiteral("Trojan.Generic.12"), Qt::red), QSizeF(126, 40)), first);
    EXPECT_NE(layouts.layout(text(QStringLiteral("Trojan.Generic.12"), Qt::black, 20), QSizeF(126, 40)), first);
    // In a narrower size the same text takes more lines.
    const auto narrow = layouts.layout(text(QStringLiteral("Trojan Generic Twelve")), QSizeF(40, 200));
    EXPECT_GT(narrow->height, layouts.layout(text(QStringLiteral("Trojan Generic Twelve")), QSizeF(400, 200))->height);

    const UXAttributedString bold(QStringLiteral("12/16/26"), {{NSFontAttributeName, UX::boldSystemFontOfSize(13)}});
    const UXAttributedString plain(QStringLiteral("12/16/26"), {{NSFontAttributeName, UX::systemFontOfSize(13)}});
    EXPECT_DOUBLE_EQ(layouts.unlimitedWidth(bold), UX::boundingRectWithSize(bold, QSizeF(1e6, 1e6)).width());
    EXPECT_DOUBLE_EQ(layouts.unlimitedWidth(plain), UX::boundingRectWithSize(plain, QSizeF(1e6, 1e6)).width());
    EXPECT_NE(layouts.unlimitedWidth(bold), layouts.unlimitedWidth(plain));
}

TEST(TileTextLayouts, ALayoutIsWhatMeasuringThenLayingOutGives)
{
    // One line that never wraps is laid out once; whatever the text, the
    // layout kept has the lines and height of measuring it in the size and
    // laying it out again a hair larger.
    const auto styled = [](const QString &string, UXLineBreakMode mode) {
        UXParagraphStyle paragraph;
        paragraph.lineBreakMode = mode;
        return UXAttributedString(string, {{NSFontAttributeName, UX::systemFontOfSize(12)},
                                           {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
    };
    const UXAttributedString sample = styled(QStringLiteral("setup-installer.exe"), UXLineBreakByTruncatingMiddle);
    const double natural = UX::boundingRectWithSize(sample, QSizeF(1e6, 1e6)).width();
    const QList<UXAttributedString> texts = {
        sample,
        styled(QStringLiteral("a.exe"), UXLineBreakByTruncatingTail),
        styled(QStringLiteral("/home/alex/Downloads/very/long/folder"), UXLineBreakByTruncatingMiddle),
        styled(QStringLiteral("Trojan.Generic"), UXLineBreakByClipping),
        styled(QStringLiteral("two words"), UXLineBreakByWordWrapping),
        styled(QStringLiteral("line\nbreak"), UXLineBreakByTruncatingTail),
        UXAttributedString(QStringLiteral("no style"), {{NSFontAttributeName, UX::systemFontOfSize(12)}}),
    };
    // Wide, narrow, a hair either side of the sample's width, and too low.
    const QList<QSizeF> sizes = {QSizeF(300, 17), QSizeF(40, 17), QSizeF(natural + 1.0 / 128, 17),
                                 QSizeF(natural - 1.0 / 128, 17), QSizeF(natural, 17), QSizeF(300, 4)};
    for (const UXAttributedString &t : texts) {
        for (const QSizeF &size : sizes) {
            const double height = UX::boundingRectWithSize(t, size).height();
            const UXTextLayout reference(t, size.width() + 1.0 / 64, height + 1.0 / 64);
            const auto made = UXTileTextLayouts::make(t, size);
            EXPECT_EQ(made->height, height) << t.string().toStdString() << " " << size.width();
            EXPECT_EQ(made->lines->displayedString(), reference.displayedString())
                << t.string().toStdString() << " " << size.width();
            EXPECT_EQ(made->lines->lines().size(), reference.lines().size());
            QImage a(QSize(320, 40), QImage::Format_ARGB32_Premultiplied), b = a;
            a.fill(Qt::white);
            b.fill(Qt::white);
            QPainter pa(&a), pb(&b);
            made->lines->draw(&pa, QPointF(2, 2));
            reference.draw(&pb, QPointF(2, 2));
            pa.end();
            pb.end();
            EXPECT_EQ(a, b) << t.string().toStdString() << " " << size.width();
        }
    }
}

TEST(TileTextLayouts, WhatWasUsedLatelyStaysAndTheRestGoes)
{
    UXTileTextLayouts layouts;
    const QSizeF size(126, 40);
    const auto kept = layouts.layout(text(QStringLiteral("kept")), size);
    const auto dropped = layouts.layout(text(QStringLiteral("dropped")), size);
    std::weak_ptr<const UXTileTextLayouts::Layout> droppedWeak = dropped;
    for (qsizetype round = 0; round < 3; ++round) {
        for (qsizetype i = 0; i < UXTileTextLayouts::kLimit; ++i)
            layouts.layout(text(QStringLiteral("text %1 %2").arg(round).arg(i)), size);
        // Used in every round: it moves along with the newer generation.
        EXPECT_EQ(layouts.layout(text(QStringLiteral("kept")), size), kept);
        EXPECT_LE(layouts.count(), 2 * UXTileTextLayouts::kLimit);
    }
    EXPECT_NE(layouts.layout(text(QStringLiteral("dropped")), size).get(), dropped.get());
}

TEST(TileTextLayouts, TilesBuiltAgainDrawTheSameWithTheLayoutsKept)
{
    g_NameOffset = 0;
    TileWindow shown(40);
    shown.content().setCellClass(UXTileCellClass::of<NamedTile>());
    KRTest::drainEvents();
    const QImage before = picture(shown);
    const qsizetype kept = shown.tiles->textLayouts().count();
    qsizetype tiles = 0;
    shown.content().performSelectorOnCells([&](UXTileCell &) { ++tiles; });
    ASSERT_GT(tiles, 1);
    // The text every tile shows is laid out once.
    EXPECT_LE(kept, tiles + 1);

    // A reload builds every tile anew: they take the kept layouts.
    shown.content().reloadData();
    const QImage after = picture(shown);
    EXPECT_EQ(shown.tiles->textLayouts().count(), kept);
    EXPECT_EQ(after, before);

    // Every item moved up by one place: only the name that comes into
    // view is laid out.
    g_NameOffset = 1;
    shown.content().reloadData();
    picture(shown);
    EXPECT_EQ(shown.tiles->textLayouts().count(), kept + 1);
    g_NameOffset = 0;

    // Hidden, the view keeps none.
    shown.window.hide();
    EXPECT_EQ(shown.tiles->textLayouts().count(), 0);
}

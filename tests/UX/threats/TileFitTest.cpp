// Threat tiles keep inside their face: the stamp's band, the split button
// and the texts, in both directions; the stamp lies centred in the part of
// the face no text uses; texts too wide for our font take the short forms.
#include "UX/settings/UXConfig.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"
#include "UX/text/UXTextLayout.h"
#include "UX/tiles/UXAttributedLabelTileCellView.h"
#include "UX/tiles/UXScrollView.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/UX/threats/ThreatTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using UXThreatTest::Record;

namespace {

constexpr auto LTR = UXUserInterfaceLayoutDirectionLeftToRight;
constexpr auto RTL = UXUserInterfaceLayoutDirectionRightToLeft;

// A tile view with every kind of tile the tests look at.
struct Tiles
{
    explicit Tiles(UXUserInterfaceLayoutDirection direction,
                   const QList<Record> &records = {
                       {.id = 1, .time = 10, .path = QStringLiteral("/home/user/Downloads/a-rather-long-file-name.exe")},
                       {.id = 2, .time = 9, .archived = true},                    // "Move to quarantine"
                       {.id = 3, .time = 8, .lastAction = 2},                     // moved: the stamp
                       {.id = 4, .time = 7, .lastAction = 3},                     // deleted: the stamp
                       {.id = 5, .time = 6, .lastAction = 2, .lastResult = 24}})  // failed
        : direction(direction)
        , window(QRectF(100, 100, 680, 760), UXWindowStyleMaskBorderless)
        , registry(records)
    {
        auto *scroll = new UXScrollView(QRectF(0, 0, 680, 760));
        view = new UXFTTileView;
        scroll->setDocumentView(view);
        window.contentView()->addSubview(scroll);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        config = std::make_shared<UXConfig>(defaults);
        view->setConfig(config);
        view->setThreatRegistry(registry.registry);
        KRTest::drainEvents();
        view->contentManager().reloadData();
        KRTest::drainEvents();
    }
    qsizetype index(quint32 id) const
    {
        return view->threatRegistrySight()->indexOfThreat(registry.byID(id));
    }
    UXFTTileCell *cell(quint32 id) const
    {
        return dynamic_cast<UXFTTileCell *>(view->contentManager().cellAtIndex(index(id)).get());
    }
    // The tile's picture and its face in the picture's pixels.
    QImage picture(quint32 id, QRect *face) const
    {
        const QRectF tile = view->convertRectFromDocument(view->contentManager().boundingItemRectAtIndex(index(id)));
        const QImage image = view->grab(tile.toAlignedRect()).toImage();
        const double scale = image.devicePixelRatio();
        const double inset = UXFTTileCellView::kContentOffset;
        *face = QRectF(inset * scale, inset * scale, (tile.width() - 2 * inset) * scale,
                       (tile.height() - 2 * inset) * scale)
                    .toRect();
        return image;
    }

    UXLayoutDirectionScope direction;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfig> config;
    UXBaseWindow window;
    UXThreatTest::Registry registry;
    UXFTTileView *view = nullptr;
};

bool isStampInk(const QColor &c)
{
    return c.blue() - c.red() > 40;
}

bool isNear(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

TEST(TileFit, StampGeometryLiesCentredInTheFreePartOfTheFace)
{
    const struct
    {
        QSizeF face;
        QSizeF title;
    } cases[] = {
        {{134, 304}, {76, 17}},  // the standard tile
        {{134, 304}, {120, 17}}, // a long word
        {{214, 304}, {76, 17}},  // a wide tile: the band leans lower
        {{134, 220}, {76, 17}},  // a short tile
    };
    for (const auto &c : cases) {
        const QRectF area = UXFTStampTileCellView::freeArea(c.face);
        EXPECT_GE(area.y(), 91 + 6 - 1e-9); // below the date label
        EXPECT_LE(UX::maxY(area), c.face.height() - 32 - 6 + 1e-9); // above the result line
        for (const bool rtl : {false, true}) {
            const auto g = UXFTStampTileCellView::geometry(area, c.title, rtl);
            const double w = g.size.width(), h = g.size.height();
            EXPECT_GE(w, c.title.width() + 16 - 1e-9);
            EXPECT_DOUBLE_EQ(h, c.title.height() + 16);
            const QRectF turned = g.transform.mapRect(QRectF(0, 0, w, h));
            EXPECT_GE(turned.left(), area.left() - 1e-6) << c.face.width() << rtl;
            EXPECT_LE(turned.right(), area.right() + 1e-6) << c.face.width() << rtl;
            EXPECT_GE(turned.top(), area.top() - 1e-6) << c.face.width() << rtl;
            EXPECT_LE(turned.bottom(), area.bottom() + 1e-6) << c.face.width() << rtl;
            // It fills the part it lies in, centred there.
            EXPECT_NEAR(turned.width(), area.width(), 0.5);
            EXPECT_NEAR(turned.height(), area.height(), 0.5);
            const QPointF centre = g.transform.map(QPointF(w / 2, h / 2));
            EXPECT_NEAR(centre.x(), area.center().x(), 1e-6);
            EXPECT_NEAR(centre.y(), area.center().y(), 1e-6);
            // Its high end is on the right in left to right, on the left in right to left.
            const QPointF start = g.transform.map(QPointF(0, h / 2)), end = g.transform.map(QPointF(w, h / 2));
            const QPointF high = start.y() < end.y() ? start : end, low = start.y() < end.y() ? end : start;
            EXPECT_GT(low.y() - high.y(), 20);
            EXPECT_EQ(high.x() > low.x(), !rtl);
            // The word is centred on the band.
            EXPECT_NEAR(g.titleRect.center().x(), w / 2, 1e-6);
            EXPECT_NEAR(g.titleRect.center().y(), h / 2 - 2, 1e-6);
        }
    }
}

TEST(TileFit, NothingDrawsAcrossTheFacesEdges)
{
    for (const auto direction : {LTR, RTL}) {
        Tiles tiles(direction);
        const std::string side = direction == RTL ? "rtl" : "ltr";
        for (quint32 id : {1u, 2u, 3u, 4u, 5u}) {
            QRect face;
            const QImage image = tiles.picture(id, &face);
            const double scale = image.devicePixelRatio();
            // Just outside the face's sides: only the even shadow, whatever lies near the edge inside.
            for (const int x : {face.left() - int(2 * scale), face.right() + int(2 * scale)}) {
                const QColor reference = image.pixelColor(x, face.center().y());
                for (int y = face.top() + int(10 * scale); y < face.bottom() - int(10 * scale); ++y)
                    ASSERT_TRUE(isNear(image.pixelColor(x, y), reference, 12))
                        << side << " tile " << id << " at " << x << "," << y;
            }
            // The texts keep 10 points from the face's far side (the near
            // side in right to left): the margin beside the text rows is blank.
            const int textTop = face.top() + int(10 * scale), textBottom = face.top() + int(92 * scale);
            for (int y = textTop; y < textBottom; ++y) {
                for (int i = 2; i < 9; ++i) {
                    const int x = direction == RTL ? face.left() + int(i * scale) : face.right() - int(i * scale);
                    ASSERT_TRUE(isNear(image.pixelColor(x, y), image.pixelColor(face.center().x(), face.bottom() - int(60 * scale)), 8))
                        << side << " tile " << id << " text in the margin at " << x << "," << y;
                }
            }
        }
        // The stamp's ink stays out of the texts and the result line.
        for (quint32 id : {3u, 4u}) {
            QRect face;
            const QImage image = tiles.picture(id, &face);
            const double scale = image.devicePixelRatio();
            const QRectF area = UXFTStampTileCellView::freeArea(QSizeF(face.width() / scale, face.height() / scale));
            int ink = 0;
            for (int y = face.top(); y <= face.bottom(); ++y)
                for (int x = face.left(); x <= face.right(); ++x) {
                    if (!isStampInk(image.pixelColor(x, y)))
                        continue;
                    ++ink;
                    const QPointF inFace((x - face.left()) / scale, (y - face.top()) / scale);
                    const double iconEnd = 10 + 24 + 2;
                    if ((direction == RTL ? face.width() / scale - inFace.x() : inFace.x()) < iconEnd && inFace.y() < iconEnd)
                        continue; // the blue state icon
                    ASSERT_TRUE(area.adjusted(-1, -1, 1, 1).contains(inFace))
                        << side << " tile " << id << " stamp ink at " << inFace.x() << "," << inFace.y();
                }
            EXPECT_GT(ink, 50) << side << " tile " << id;
        }
    }
}

TEST(TileFit, LongTitlesAndDatesTakeTheFormThatFits)
{
    Tiles tiles(LTR);
    // The split button is as wide as the face allows, its title cut short.
    UXFTTileCell *pending = tiles.cell(2);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->action(), QStringLiteral("Move to quarantine"));
    UXTileCellView *content = pending->rootView()->subviews().first();
    UXFTActionTileCellView *button = nullptr;
    for (UXTileCellView *child : content->subviews())
        if (auto *b = dynamic_cast<UXFTActionTileCellView *>(child))
            button = b;
    ASSERT_TRUE(button);
    const QRectF face = dynamic_cast<UXFTTileCellView *>(content)->backgroundRect();
    EXPECT_GT(UXFTActionTileCellView::boundingRectForCell(*pending).width(), face.width());
    EXPECT_NEAR(button->frame().width(), face.width() - 20, 1e-9);
    EXPECT_NEAR(button->frame().x(), face.x() + 10, 1e-9);

    // The result word reads whole, in a smaller size where 14 points is too wide.
    UXFTTileCell *moved = tiles.cell(3);
    ASSERT_TRUE(moved);
    UXFTBGTileCellView *background = nullptr;
    for (UXTileCellView *child : moved->rootView()->subviews().first()->subviews())
        if (auto *bg = dynamic_cast<UXFTBGTileCellView *>(child))
            background = bg;
    ASSERT_TRUE(background && background->label());
    EXPECT_EQ(background->label()->title(), QStringLiteral("Moved to quarantine"));
    EXPECT_LT(background->label()->font().pixelSize(), 14);
    const UXAttributedString word(background->label()->title(), {{NSFontAttributeName, background->label()->font()}});
    EXPECT_LE(UX::boundingRectWithSize(word, QSizeF(1e6, 1e6)).width(), background->label()->frame().width());

    // The date: date and time where they fit, else the date alone.
    const QFont font = UX::systemFontOfSize(12);
    EXPECT_EQ(pending->dateFittingWidth(1000, font), pending->date());
    const QString shortDate = pending->dateFittingWidth(60, font);
    EXPECT_TRUE(pending->date().startsWith(shortDate)) << shortDate.toStdString();
    EXPECT_LT(shortDate.size(), pending->date().size());
}

// A threat's name in a failed tile's texts breaks only after its own
// separators, or is cut with "…" where a part of it is too wide for the
// tile even in the smallest size: no line ends between two letters or
// digits, and no line runs past the label.
TEST(TileFit, ThreatNamesBreakAtTheirSeparatorsOrAreCutWithAnEllipsis)
{
    const QString names[] = {
        QStringLiteral("Trojan.Linux.Downloader.41"),
        QStringLiteral("Win32/Backdoor-Agent.Remote_Access.7"),
        QStringLiteral("Trojan.Supercalifragilisticexpialidociousdownloader.41"),
    };
    const auto isWordCharacter = [](QChar c) { return c.isLetterOrNumber(); };
    for (const auto direction : {LTR, RTL}) {
        QList<Record> records;
        for (quint32 id = 1; id <= 3; ++id)
            records.append({.id = id, .time = 10 - id, .names = {names[id - 1]}, .lastAction = 2, .lastResult = 24});
        Tiles tiles(direction, records);
        for (quint32 id = 1; id <= 3; ++id) {
            SCOPED_TRACE(testing::Message() << names[id - 1].toStdString() << (direction == RTL ? " rtl" : " ltr"));
            UXFTTileCell *cell = tiles.cell(id);
            ASSERT_TRUE(cell);
            UXFTErrorTileCellView *error = nullptr;
            for (UXTileCellView *child : cell->rootView()->subviews().first()->subviews())
                if (auto *e = dynamic_cast<UXFTErrorTileCellView *>(child))
                    error = e;
            ASSERT_TRUE(error);
            QString shown;
            int labels = 0;
            for (UXTileCellView *child : error->subviews()) {
                auto *label = dynamic_cast<UXAttributedLabelTileCellView *>(child);
                if (!label)
                    continue;
                ++labels;
                const UXAttributedString title = label->title();
                const UXTextLayout layout(title, label->frame().width(), label->frame().height());
                EXPECT_TRUE(layout.isComplete());
                EXPECT_FALSE(layout.overflowsWidth());
                const QString &text = title.string();
                const QList<UXTextLayout::Line> &lines = layout.lines();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype at = lines[i].range.location;
                    const QChar last = text.at(at - 1), next = text.at(at);
                    EXPECT_FALSE(isWordCharacter(last) && isWordCharacter(next))
                        << "a line break inside a word: \"" << layout.displayedString().toStdString() << "\"";
                }
                shown += layout.displayedString().remove(QChar(0x200B)).remove(QLatin1Char('\n'));
            }
            EXPECT_EQ(labels, 2);
            if (id < 3) {
                EXPECT_TRUE(shown.contains(names[id - 1])) << "the whole name: " << shown.toStdString();
            } else {
                EXPECT_TRUE(shown.contains(QStringLiteral("Trojan."))) << shown.toStdString();
                EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            }
        }
    }
}

// Every text of the gallery is drawn whole in each translation: where a
// text does not fit, "…" stands in place of what is left out; no text is
// cut by its rectangle or its view without one (UXCutTextRecorder). English
// is checked on the pictures GalleryAreaTest renders.
//
// Each translation's gallery is rendered at scale 1 in both directions,
// without writing pictures (the sizes are in points: scale 2 lays text out
// the same). One test per area and language, so that they run side by side.
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocale.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXView.h"
#include "tools/gallery/UXGallery.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <map>
#include <memory>
#include <tuple>

namespace {

const char *const kLanguages[] = {"ru", "pt-BR"};

// The gallery in a language: its entries measure their texts as they are made.
const UXGallery &galleryIn(const QString &language)
{
    static std::map<QString, std::unique_ptr<UXGallery>> made;
    auto &gallery = made[language];
    if (!gallery) {
        QString error;
        EXPECT_TRUE(UXGallery::useLanguage(language, &error)) << error.toStdString();
        gallery = std::make_unique<UXGallery>();
        UXLocale::reset();
    }
    return *gallery;
}

QString failures(const QStringList &cuts)
{
    return QStringLiteral("%1 texts cut without an ellipsis:\n%2").arg(cuts.size()).arg(cuts.join(QLatin1Char('\n')));
}

using AreaAndLanguage = std::tuple<std::string, std::string>;

class GalleryTextsTest : public ::testing::TestWithParam<AreaAndLanguage>
{
protected:
    static QString area() { return QString::fromStdString(std::get<0>(GetParam())); }
    static QString language() { return QString::fromStdString(std::get<1>(GetParam())); }
};

std::vector<AreaAndLanguage> areasAndLanguages()
{
    std::vector<AreaAndLanguage> list;
    for (const QString &area : UXGallery::registeredAreas()) {
        for (const char *language : kLanguages)
            list.emplace_back(area.toStdString(), language);
    }
    return list;
}

TEST_P(GalleryTextsTest, NoTextIsCutWithoutAnEllipsis)
{
    const UXGallery &gallery = galleryIn(language());
    QString error;
    ASSERT_TRUE(UXGallery::useLanguage(language(), &error)) << error.toStdString();
    QStringList cuts;
    for (const UXGalleryEntry *entry : gallery.entries(area())) {
        for (const QString &state : entry->states) {
            for (auto direction :
                 {UXUserInterfaceLayoutDirectionLeftToRight, UXUserInterfaceLayoutDirectionRightToLeft}) {
                QList<UXCutText> found;
                const QImage picture = UXGallery::renderPicture(*entry, state, direction, 1.0, &found);
                EXPECT_FALSE(picture.isNull()) << entry->name.toStdString() << " " << state.toStdString();
                cuts += UXGallery::describeCutTexts(UXGallery::picturePath(area(), entry->name, state, direction, 1.0),
                                                    found);
            }
        }
    }
    UXLocale::reset();
    EXPECT_TRUE(cuts.isEmpty()) << language().toStdString() << ": " << failures(cuts).toStdString();
}

// The check sees a text whose last line is dropped: drawn a point lower
// than it measured, the English cure failure of a threat's tile loses its
// last line ("incurable."); the report says so.
TEST(GalleryCutTextCheck, ATextWhoseLastLineIsDroppedIsReported)
{
    QString error;
    ASSERT_TRUE(UXGallery::useLanguage(QStringLiteral("en"), &error)) << error.toStdString();
    const UXAttributedString text(
        QStringLiteral("Velka cannot cure Trojan.\u200bLinux.\u200bDownloader.\u200b41 because it is incurable."),
        {{NSFontAttributeName, UX::systemFontOfSize(12)}});
    // Measured in the tile's width; drawn in the width measured, a point lower.
    const QSizeF measured = UX::boundingRectWithSize(text, QSizeF(80, 1000)).size() - QSizeF(0, 1);
    struct Label final : UXView
    {
        Label(const UXAttributedString &text, const QSizeF &size)
            : UXView(QRectF(QPointF(), QSizeF(120, 160))), m_Text(text), m_Size(size)
        {
        }
        void drawRect(QPainter &painter, const QRectF &) override
        {
            UX::drawInMeasuredRect(m_Text, &painter, QRectF(QPointF(10, 150 - m_Size.height()), m_Size));
        }
        UXAttributedString m_Text;
        QSizeF m_Size;
    };
    UXGalleryEntry entry{QStringLiteral("measured-label"), QStringLiteral("UXView"), QSizeF(120, 160),
                         {QStringLiteral("normal")}, [&](UXGalleryContext &) -> std::unique_ptr<QWidget> {
                             return std::make_unique<Label>(text, measured);
                         }};
    QList<UXCutText> found;
    UXGallery::renderPicture(entry, QStringLiteral("normal"), UXUserInterfaceLayoutDirectionLeftToRight, 1.0, &found);
    UXLocale::reset();
    const QStringList report = UXGallery::describeCutTexts(QStringLiteral("label.png"), found);
    ASSERT_EQ(report.size(), 1) << report.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.constFirst().contains(QStringLiteral("lines left out"))) << report.constFirst().toStdString();
    EXPECT_FALSE(found.constFirst().shown.contains(QStringLiteral("incurable")))
        << found.constFirst().shown.toStdString();
    EXPECT_TRUE(found.constFirst().shown.startsWith(QStringLiteral("Velka cannot cure")))
        << found.constFirst().shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AreasAndLanguages, GalleryTextsTest, ::testing::ValuesIn(areasAndLanguages()),
                         [](const ::testing::TestParamInfo<AreaAndLanguage> &info) {
                             std::string name = std::get<0>(info.param) + "_" + std::get<1>(info.param);
                             for (char &c : name) {
                                 if (c == '-')
                                     c = '_';
                             }
                             return name;
                         });

} // namespace

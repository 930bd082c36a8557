// Every text of the gallery is drawn whole in each shipped language: where
// a text does not fit, "…" stands in place of what is left out; no text is
// cut by its rectangle or its view without one (UXCutTextRecorder).
//
// Each language's gallery is rendered at scale 1 in both directions,
// without writing pictures (the sizes are in points: scale 2 lays text out
// the same). One test per area and language, so that they run side by side.
#include "UX/text/UXLocale.h"
#include "tools/gallery/UXGallery.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

namespace {

const char *const kLanguages[] = {"en", "ru", "pt-BR"};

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

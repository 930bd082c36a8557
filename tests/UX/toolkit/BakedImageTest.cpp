// The image catalogue's images baked at build time: the same pixels as the
// SVG rendered at run time, drawn from the program's bytes without a copy,
// and rendered at run time at any other scale.
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSImage+UXBaked.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "tests/support/QtPrinting.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The SVG rendered as the catalogue renders it at run time.
QImage bakeTestRenderedSvg(const QString &name, double scale)
{
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    if (!renderer.isValid())
        return QImage();
    // Part of a pixel takes a whole one, as 30.5 gives 31. The 1e-9 keeps rounding noise from
    // adding a pixel: 30.0000000001 still gives 30.
    QImage image(QSize(int(std::ceil(renderer.defaultSize().width() * scale - 1e-9)),
                       int(std::ceil(renderer.defaultSize().height() * scale - 1e-9))),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before the painter starts, the painter works in points, so the SVG is
    // rendered into its default size below and still fills all the pixels.
    image.setDevicePixelRatio(scale);
    // A new QImage holds undefined pixels, and the SVG is blended over whatever is there.
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(renderer.defaultSize())));
    return image;
}

const QResource &bakeTestResource()
{
    // Static, because catalogue images may point into these bytes and are compared with their
    // address range in more than one test.
    static const QResource resource(QStringLiteral(":/baked-images/images.argb"));
    return resource;
}

bool bakeTestPointsInto(const QImage &image, const QResource &resource)
{
    const auto *begin = reinterpret_cast<const uchar *>(resource.data());
    // Both ends of the pixel buffer must lie within the resource, so an image that merely starts
    // there does not pass.
    return image.constBits() >= begin && image.constBits() + image.sizeInBytes() <= begin + resource.size();
}

// Sets the global render scale for one scope and puts the earlier one back, also when a failed
// ASSERT leaves the test early. It cannot be copied, as a copy would restore the scale a second
// time.
class BakeTestRenderScale
{
public:
    explicit BakeTestRenderScale(double scale) : m_Previous(UX::imageRenderScale()) { UX::setImageRenderScale(scale); }
    ~BakeTestRenderScale() { UX::setImageRenderScale(m_Previous); }
    BakeTestRenderScale(const BakeTestRenderScale &) = delete;
    BakeTestRenderScale &operator=(const BakeTestRenderScale &) = delete;

private:
    double m_Previous;
};

} // namespace

TEST(BakedImages, EverySvgIsBakedWithTheRunTimePixels)
{
    BakeTestRenderScale scale(UX::kDefaultImageRenderScale);
    const QResource &resource = bakeTestResource();
    ASSERT_TRUE(resource.isValid());
    // Pixels can be used in place only if the resource is stored as it is; compressed data would
    // have to be unpacked into other memory.
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    const UXBakedImageFile baked(reinterpret_cast<const char *>(resource.data()), resource.size());
    ASSERT_TRUE(baked.isValid());

    QStringList svgs;
    QDirIterator images(QStringLiteral(":/images"));
    while (images.hasNext()) {
        const QFileInfo file(images.next());
        if (file.suffix() == QStringLiteral("svg"))
            svgs.append(file.completeBaseName());
    }
    ASSERT_FALSE(svgs.isEmpty());
    svgs.sort();
    QStringList names = baked.names();
    names.sort();
    // Both lists are sorted because neither source promises an order. Equality then rules out an
    // SVG that was not baked as well as a baked image whose SVG is gone.
    EXPECT_EQ(names, svgs);

    for (const QString &name : std::as_const(svgs)) {
        SCOPED_TRACE(name.toStdString());
        const QImage image = UX::imageNamed(name);
        const QImage rendered = bakeTestRenderedSvg(name, UX::kDefaultImageRenderScale);
        // Two null images compare equal, so an SVG that fails to load has to stop the test here.
        ASSERT_FALSE(rendered.isNull());
        EXPECT_EQ(image.format(), rendered.format());
        // Checked on its own, since comparing two QImages does not look at the device pixel ratio.
        EXPECT_EQ(image.devicePixelRatio(), rendered.devicePixelRatio());
        EXPECT_EQ(image, rendered); // every pixel
        // The catalogue's image is the resource's bytes, not a copy of them.
        EXPECT_TRUE(bakeTestPointsInto(image, resource));
    }
}

TEST(BakedImages, AnotherScaleRendersAtRunTime)
{
    const QString name = QStringLiteral("lock_locked");
    const QResource &resource = bakeTestResource();
    ASSERT_TRUE(resource.isValid());
    for (const double factor : {3.0, 1.5}) {
        SCOPED_TRACE(factor);
        // Made anew in each round, so the earlier scale is back before the next factor is set.
        BakeTestRenderScale scale(factor);
        const QImage image = UX::imageNamed(name);
        EXPECT_EQ(image.devicePixelRatio(), factor);
        EXPECT_EQ(image, bakeTestRenderedSvg(name, factor));
        EXPECT_FALSE(bakeTestPointsInto(image, resource));
    }
    // Back at the default scale, the baked image again.
    BakeTestRenderScale scale(UX::kDefaultImageRenderScale);
    // Images rendered at 3.0 and 1.5 must not have taken the baked one's place under the same
    // name.
    EXPECT_TRUE(bakeTestPointsInto(UX::imageNamed(name), resource));
}

TEST(BakedImages, FilesRoundTripAndBrokenFilesHoldNothing)
{
    // 3.5 by 2 points at scale 2 are 7 by 4 pixels, so a row takes 7 * 4 = 28 bytes. Every pixel
    // gets a different colour, which shows up swapped rows or columns.
    QImage odd = UX::newImage(QSizeF(3.5, 2), 2);
    for (int y = 0; y < odd.height(); ++y)
        for (int x = 0; x < odd.width(); ++x)
            odd.setPixelColor(x, y, QColor(x * 30, y * 60, 90, 128 + x));
    QImage plain = UX::newImage(QSizeF(2, 1), 3);
    plain.fill(QColor(10, 200, 30));
    const QByteArray data = UX::bakedImageData({{QStringLiteral("odd"), odd}, {QStringLiteral("plain é"), plain}});
    ASSERT_FALSE(data.isEmpty());

    const UXBakedImageFile file(data.constData(), data.size());
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(file.image(QStringLiteral("odd")), odd);
    EXPECT_EQ(file.image(QStringLiteral("odd")).devicePixelRatio(), 2.0);
    EXPECT_EQ(file.image(QStringLiteral("plain é")), plain);
    EXPECT_EQ(file.image(QStringLiteral("plain é")).devicePixelRatio(), 3.0);
    EXPECT_TRUE(file.image(QStringLiteral("other")).isNull());
    const auto *begin = reinterpret_cast<const uchar *>(data.constData());
    const QImage shared = file.image(QStringLiteral("odd"));
    // Strictly after the beginning, because the header and the entries come before any pixels.
    EXPECT_TRUE(shared.constBits() > begin && shared.constBits() < begin + data.size());

    // Pixels off a 4-byte boundary are copied, never read misaligned.
    QByteArray shifted(1, '\0');
    // One byte in front moves all the data, pixels included, off its alignment.
    shifted += data;
    // The file object is a temporary and is gone after this line, while the image is still used
    // below.
    const QImage copied = UXBakedImageFile(shifted.constData() + 1, data.size()).image(QStringLiteral("odd"));
    EXPECT_EQ(copied, odd);
    EXPECT_EQ(reinterpret_cast<quintptr>(copied.constBits()) % 4, 0u);

    // What cannot be baked.
    EXPECT_TRUE(UX::bakedImageData({{QStringLiteral("a"), QImage()}}).isEmpty());
    // A name given twice yields no data at all, rather than keeping one of the two images.
    EXPECT_TRUE(UX::bakedImageData({{QStringLiteral("a"), odd}, {QStringLiteral("a"), plain}}).isEmpty());

    // Words of the header (0-3), of the first entry (4-11) and of the second (12-19).
    auto wordAt = [&data](int index) {
        quint32 value = 0;
        // Words are copied out with memcpy, so reading them asks nothing of the buffer's
        // alignment.
        std::memcpy(&value, data.constData() + 4 * index, 4);
        return value;
    };
    auto withWords = [&data](int index, std::initializer_list<quint32> values) {
        // Changing the copy detaches it, so `data` stays whole and each case starts from a valid
        // file.
        QByteArray changed = data;
        for (const quint32 value : values)
            std::memcpy(changed.data() + 4 * index++, &value, 4);
        return changed;
    };
    auto withWord = [&withWords](int index, quint32 value) { return withWords(index, {value}); };
    // These two checks pin the layout the cases rely on: if the words moved, a case could damage
    // another field and still pass. Word 5 is the length of the first name.
    ASSERT_EQ(wordAt(5), 3u); // "odd"
    // An entry has 8 words, so word 18 is to the second entry what word 10 is to the first: where
    // its pixels start.
    ASSERT_EQ(wordAt(18) % 16, 0u);         // the second image's pixels
    // Each case breaks one rule. Rows of 4 bytes cannot hold 7 pixels, and 30 bytes can but are no
    // multiple of 4. 0x10000000 entries of 32 bytes make 2^33 bytes, which wraps to 0 in 32 bits,
    // so the count must not be checked with such a product. The last case gives the second entry
    // the first one's name words, so both are called "odd".
    const struct
    {
        const char *what;
        QByteArray bytes;
    } broken[] = {
        {"empty", QByteArray()},
        {"header only", data.left(16)},
        {"the last row short", data.left(qsizetype(wordAt(18)) + plain.sizeInBytes() - 1)},
        {"other magic", withWord(0, 0x12345678)},
        {"other version", withWord(1, 2)},
        {"more entries than bytes", withWord(2, 0x10000000)},
        {"a name past the end", withWord(4, quint32(data.size()))},
        {"no width", withWord(6, 0)},
        {"huge height", withWord(7, 0x7fffffff)},
        {"rows shorter than the width", withWord(8, 4)},
        {"rows not 4-byte multiples", withWord(8, 30)},
        {"no scale", withWord(9, 0)},
        {"pixels past the end", withWord(10, quint32(data.size()))},
        {"a name twice", withWords(12, {wordAt(4), wordAt(5)})},
    };
    for (const auto &test : broken) {
        SCOPED_TRACE(test.what);
        const UXBakedImageFile brokenFile(test.bytes.constData(), test.bytes.size());
        // One bad entry makes the whole file invalid: "odd" is refused even where only the second
        // image is damaged.
        EXPECT_FALSE(brokenFile.isValid());
        EXPECT_TRUE(brokenFile.image(QStringLiteral("odd")).isNull());
    }
}

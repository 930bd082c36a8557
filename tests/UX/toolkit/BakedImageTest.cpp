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
    QImage image(QSize(int(std::ceil(renderer.defaultSize().width() * scale - 1e-9)),
                       int(std::ceil(renderer.defaultSize().height() * scale - 1e-9))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(renderer.defaultSize())));
    return image;
}

bool bakeTestPointsInto(const QImage &image, const QResource &resource)
{
    const auto *begin = reinterpret_cast<const uchar *>(resource.data());
    return image.constBits() >= begin && image.constBits() + image.sizeInBytes() <= begin + resource.size();
}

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
    int count = 0;
    QDirIterator images(QStringLiteral(":/images"));
    while (images.hasNext()) {
        const QFileInfo file(images.next());
        if (file.suffix() != QStringLiteral("svg"))
            continue;
        const QString name = file.completeBaseName();
        SCOPED_TRACE(name.toStdString());
        const QResource resource(QStringLiteral(":/baked-images/%1.argb").arg(name));
        ASSERT_TRUE(resource.isValid());
        EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);

        const QImage image = UX::imageNamed(name);
        const QImage rendered = bakeTestRenderedSvg(name, UX::kDefaultImageRenderScale);
        ASSERT_FALSE(rendered.isNull());
        EXPECT_EQ(image.format(), rendered.format());
        EXPECT_EQ(image.devicePixelRatio(), rendered.devicePixelRatio());
        EXPECT_EQ(image, rendered); // every pixel
        // The catalogue's image is the resource's bytes, not a copy of them.
        EXPECT_TRUE(bakeTestPointsInto(image, resource));
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(BakedImages, AnotherScaleRendersAtRunTime)
{
    const QString name = QStringLiteral("lock_locked");
    const QResource resource(QStringLiteral(":/baked-images/%1.argb").arg(name));
    ASSERT_TRUE(resource.isValid());
    for (const double factor : {3.0, 1.5}) {
        SCOPED_TRACE(factor);
        BakeTestRenderScale scale(factor);
        const QImage image = UX::imageNamed(name);
        EXPECT_EQ(image.devicePixelRatio(), factor);
        EXPECT_EQ(image, bakeTestRenderedSvg(name, factor));
        EXPECT_FALSE(bakeTestPointsInto(image, resource));
    }
    // Back at the default scale, the baked image again.
    BakeTestRenderScale scale(UX::kDefaultImageRenderScale);
    EXPECT_TRUE(bakeTestPointsInto(UX::imageNamed(name), resource));
}

TEST(BakedImages, DataRoundTripsAndBrokenDataIsRefused)
{
    QImage source = UX::newImage(QSizeF(3.5, 2), 2);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, QColor(x * 30, y * 60, 90, 128 + x));
    const QByteArray data = UX::bakedImageData(source);

    const QImage image = UX::bakedImage(data.constData(), data.size());
    EXPECT_EQ(image, source);
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_EQ(image.constBits(), reinterpret_cast<const uchar *>(data.constData()) + 24);

    // Pixels off a 4-byte boundary are copied, never read misaligned.
    QByteArray shifted(1, '\0');
    shifted += data;
    const QImage copied = UX::bakedImage(shifted.constData() + 1, data.size());
    EXPECT_EQ(copied, source);
    EXPECT_EQ(reinterpret_cast<quintptr>(copied.constBits()) % 4, 0u);

    auto withWord = [&data](int index, quint32 value) {
        QByteArray changed = data;
        std::memcpy(changed.data() + 4 * index, &value, 4);
        return changed;
    };
    const struct
    {
        const char *what;
        QByteArray bytes;
    } broken[] = {
        {"empty", QByteArray()},
        {"header only", data.left(24)},
        {"a row short", data.left(data.size() - 1)},
        {"other magic", withWord(0, 0x12345678)},
        {"other version", withWord(1, 2)},
        {"no width", withWord(2, 0)},
        {"no height", withWord(3, 0)},
        {"huge height", withWord(3, 0x7fffffff)},
        {"rows shorter than the width", withWord(4, 4)},
        {"rows not 4-byte multiples", withWord(4, 30)},
        {"no scale", withWord(5, 0)},
    };
    for (const auto &test : broken) {
        SCOPED_TRACE(test.what);
        EXPECT_TRUE(UX::bakedImage(test.bytes.constData(), test.bytes.size()).isNull());
    }
}

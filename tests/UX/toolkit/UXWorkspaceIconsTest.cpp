// The desktop's icons of files: rendered once per kind of file, size and
// scale, and rendered anew for another size or scale.
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtMath>
#include <gtest/gtest.h>

TEST(UXWorkspaceIcons, OnePicturePerKindSizeAndScale)
{
    // The directory and its contents are removed when this goes out of scope, so the files needn't
    // be cleaned up.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Two empty files with the same ending but different names: they are one kind, so only the
    // name could tell their icons apart.
    for (const char *name : {"a.txt", "b.txt"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    UXWorkspace workspace;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    const QString folder = dir.filePath(QStringLiteral("folder"));

    const double scale = UX::imageRenderScale();
    const QImage a16 = workspace.iconForFile(a, QSizeF(16, 16));
    ASSERT_FALSE(a16.isNull());
    // The size asked for is in points and the image's size in pixels, rounded up: at a scale of
    // 1.25, 16 points take 20 pixels.
    EXPECT_EQ(a16.size(), QSize(qCeil(16 * scale), qCeil(16 * scale)));
    // Equal cache keys mean that both calls returned the same shared image, which a comparison of
    // pixels alone couldn't prove.
    EXPECT_EQ(a16.cacheKey(), workspace.iconForFile(b, QSizeF(16, 16)).cacheKey()) << "one kind, one picture";
    EXPECT_EQ(a16.cacheKey(), workspace.iconForFile(a, QSizeF(16, 16)).cacheKey());

    const QImage a32 = workspace.iconForFile(a, QSizeF(32, 32));
    EXPECT_EQ(a32.size(), QSize(qCeil(32 * scale), qCeil(32 * scale)));
    const QImage folder16 = workspace.iconForFile(folder, QSizeF(16, 16));
    EXPECT_NE(folder16.cacheKey(), a16.cacheKey()) << "a folder is another kind";
    // The keys differ even for two copies of one picture, so the pixels are compared as well.
    EXPECT_NE(folder16, a16);

    // The scale is set outside the workspace object and affects later rendering, so it is put back
    // right after the one call that needs it.
    UX::setImageRenderScale(scale * 2);
    const QImage doubled = workspace.iconForFile(a, QSizeF(16, 16));
    UX::setImageRenderScale(scale);
    EXPECT_EQ(doubled.size(), QSize(qCeil(32 * scale), qCeil(32 * scale))) << "rendered anew at the new scale";
    EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), scale * 2);
}

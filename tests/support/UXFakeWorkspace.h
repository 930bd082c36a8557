// A workspace that records the links handed to the browser instead of
// opening them, and answers icons with plain squares.
//
//   UXFakeWorkspace workspace;
//   UXWorkspaceScope installed(workspace);
//   ... click a link ...
//   EXPECT_EQ(workspace.openedURLs, QList<QUrl>{QUrl("https://example.org/")});
#pragma once

#include "UX/toolkit/UXWorkspace.h"

#include <QList>
#include <QPainter>
#include <QSet>

class UXFakeWorkspace : public UXWorkspace
{
public:
    QList<QUrl> openedURLs;
    QList<QString> iconRequests;
    QColor iconColor = QColor(40, 120, 220);
    bool hasApplicationIcon = false;
    QSet<QString> packages;

    QImage iconForFile(const QString &path, const QSizeF &size) override
    {
        iconRequests.append(path);
        return square(size);
    }
    QImage iconForApplication(const QString &identifier, const QSizeF &size) override
    {
        iconRequests.append(identifier);
        return hasApplicationIcon ? square(size) : QImage();
    }
    bool isFilePackageAtPath(const QString &path) const override
    {
        return packages.contains(path) || UXWorkspace::isFilePackageAtPath(path);
    }

protected:
    bool openURLInBrowser(const QUrl &url) override
    {
        openedURLs.append(url);
        return true;
    }

private:
    QImage square(const QSizeF &size) const
    {
        QImage image(size.toSize().expandedTo(QSize(1, 1)) * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(iconColor);
        image.setDevicePixelRatio(2);
        return image;
    }
};

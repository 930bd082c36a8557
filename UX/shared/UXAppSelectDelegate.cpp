#include "UX/shared/UXAppSelectDelegate.h"

#include "UX/shared/UXFRApplicationPath.h"

#include <QFileInfo>

bool UXAppSelectDelegate::panelShouldEnableURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    return info.exists() && info.isExecutable();
}

bool UXAppSelectDelegate::panelValidateURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    if (!info.isDir())
        return true;
    const auto application = UXFRApplicationPath::create(path);
    return application && application->isBundle() && !application->isGlobalApplication();
}

UXOpenSavePanelDelegate UXAppSelectDelegate::selectDelegate()
{
    return {&UXAppSelectDelegate::panelShouldEnableURL, &UXAppSelectDelegate::panelValidateURL};
}

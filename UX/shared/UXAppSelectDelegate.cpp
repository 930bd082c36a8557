/*
 * Decides what can be clicked in an open panel and what is accepted, as two static functions
 * handed over together.
 */
#include "UX/shared/UXAppSelectDelegate.h"

#include "UX/shared/UXFRApplicationPath.h"

#include <QFileInfo>

bool UXAppSelectDelegate::panelShouldEnableURL(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    // Folders have to pass here, or the user could not reach a program inside one.
    return info.exists() && info.isExecutable();
}

bool UXAppSelectDelegate::panelValidateURL(const QUrl &url)
{
    return url.isLocalFile() && UXFRApplicationPath::createForChosenProgram(url.toLocalFile()) != nullptr;
}

UXOpenSavePanelDelegate UXAppSelectDelegate::selectDelegate()
{
    return {&UXAppSelectDelegate::panelShouldEnableURL, &UXAppSelectDelegate::panelValidateURL};
}

// UXAppSelectDelegate: the open-panel filter of the camera and microphone
// exclusions: only applications and executable files.
//
//   model.setSelectDelegate(UXAppSelectDelegate::selectDelegate());
//
// An item is enabled when its path is executable (folders are, so they can
// be browsed); a chosen URL is accepted when it is a program
// (UXFRApplicationPath::createForChosenProgram: an application folder, a
// regular executable file, a link to one): any other choice (a plain
// folder, a document, a FIFO, a path that does not exist) is refused and
// the panel stays open. Any thread.
#pragma once

#include "UX/toolkit/UXOpenPanel.h"

#include <QUrl>

class UXAppSelectDelegate
{
public:
    static bool panelShouldEnableURL(const QUrl &url);
    static void panelDidChangeToDirectoryURL(const QUrl &) {}
    static bool panelValidateURL(const QUrl &url);
    // The filter to give an exclusion model (panelShouldEnableURL and panelValidateURL).
    static UXOpenSavePanelDelegate selectDelegate();
};

// UXAppSelectDelegate: the open-panel filter of the camera and microphone
// exclusions: only applications and executable files.
//
//   model.setSelectDelegate(UXAppSelectDelegate::selectDelegate());
//
// An item is enabled when its path is executable (folders are, so they can
// be browsed); a chosen URL is accepted when it is an application folder,
// or an existing item that is no folder. Any thread.
#pragma once

#include <QUrl>
#include <functional>

class UXAppSelectDelegate
{
public:
    static bool panelShouldEnableURL(const QUrl &url);
    static void panelDidChangeToDirectoryURL(const QUrl &) {}
    static bool panelValidateURL(const QUrl &url);
    // The filter to give an exclusion model (panelShouldEnableURL).
    static std::function<bool(const QUrl &)> selectDelegate();
};

// UXPreferencesPageView: the view of a preferences page. It tells its page
// when it comes on screen, leaves it, or moves to another window (the
// window's container shows one page view at a time). Main thread.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QPointer>

class UXPreferencesPageController;

class UXPreferencesPageView : public UXView
{
public:
    explicit UXPreferencesPageView(const QRectF &frame, UXPreferencesPageController *controller);

    UXPreferencesPageController *controller() const;

protected:
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void viewDidMoveToWindow() override;

private:
    QPointer<UXPreferencesPageController> m_Controller;
};

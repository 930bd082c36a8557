// UXPreferencesToolbarViewController: the home page of the preferences
// window: two rows of five page buttons (UXPreferencesPages()), each
// opening its page through the delegate. Its height is fixed (two bands).
// Main thread.
#pragma once

#include "UX/preferences/UXPreferencesPageController.h"
#include "UX/preferences/UXPreferencesToolbarView.h"

#include <QPointer>

class UXControl;

class UXPreferencesToolbarViewControllerDelegate
{
public:
    virtual ~UXPreferencesToolbarViewControllerDelegate();
    virtual void shouldOpenPreferencesForTag(int tag) = 0;
};

class UXPreferencesToolbarViewController : public UXPreferencesPageController
{
public:
    UXPreferencesToolbarViewController();
    ~UXPreferencesToolbarViewController() override;

    UXPreferencesToolbarView *toolbarView() const { return m_ToolbarView; }
    UXPreferencesToolbarViewControllerDelegate *toolbarDelegate() const { return m_ToolbarDelegate; }
    void setToolbarDelegate(UXPreferencesToolbarViewControllerDelegate *delegate) { m_ToolbarDelegate = delegate; }

    // The buttons' action: asks the delegate to open the button's page.
    void _openPreferences(UXControl &button);

    // The view's height when it was made.
    double contentHeight() const override { return m_ContentHeight; }
    // The home page's height is fixed: never called.
    void setContentHeight(double height) override;
    std::shared_ptr<UXConfigPro> config() const override { return nullptr; }
    void reset() override {}
    void terminate() override {}

    static constexpr double kHeight = 304; // two bands

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    QPointer<UXPreferencesToolbarView> m_ToolbarView;
    UXPreferencesToolbarViewControllerDelegate *m_ToolbarDelegate = nullptr;
    double m_ContentHeight = kHeight;
};

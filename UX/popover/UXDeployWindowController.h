// UXDeployWindowController: the deployment window: where the start-up road
// stands while the privileged agent is checked, installed or updated (the
// deploy tool's progress), over the deployment window's background
// (UXDeployWindowContentView). It opens when the deploy page's content is
// clicked (it is that view's delegate) and follows the tool until closed.
//
//   m_DeployWindow = UXDeployWindowController::create(tool);
//   popover->deployController()->view();
//   popover->deployController()->contentView()->setDelegate(m_DeployWindow);
//
// | progress                            | heading                | detail                                   |
// |-------------------------------------|------------------------|------------------------------------------|
// | checking                            | the deploy text        | checking the service                     |
// | installing (agent missing or older) | the deploy text        | why, then the attempt of the attempts    |
// | deploying                           | the deploy text        | the attempt of the attempts              |
// | requesting the core                 | the deploy text        | connecting to the service                |
// | checking or requesting, held up     | what holds it up       | why, and that it goes on by itself       |
// | (UXDeployProgress::says; a missing  |                        |                                          |
// | agent that cannot be installed)     |                        |                                          |
// | done                                | "Velka is ready."      | none                                     |
// | failed or cancelled                 | what happened          | why, or what to do (deployFailureText)   |
//
// The picture is the program's own icon, which tells nothing of the
// computer's protection, except after a failure: the picture the popover's
// notices give a failure (no server connection). A spinner turns while the
// road goes on. The window is kWidth wide and kHeight tall, taller when
// its texts need more room (a long path, a longer language): every text
// is shown whole. Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "UX/application/UXDeployTool.h"
#include "UX/popover/UXDeployPopoverContentView.h"

#include <QPointer>
#include <QString>

#include <memory>

class UXBaseWindow;
class UXImage;
class UXLabel;
class UXSpinningIndicator;

class UXDeployWindowController final : public UXDeployPopoverContentViewDelegate,
                                       public std::enable_shared_from_this<UXDeployWindowController>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    static constexpr double kWidth = 460;
    static constexpr double kHeight = 190;

    // Following the tool's progress (none: set with setProgress).
    static std::shared_ptr<UXDeployWindowController> create(std::shared_ptr<UXDeployToolPro> tool = nullptr);
    UXDeployWindowController(Private, std::shared_ptr<UXDeployToolPro> tool);
    ~UXDeployWindowController() override;
    UXDeployWindowController(const UXDeployWindowController &) = delete;
    UXDeployWindowController &operator=(const UXDeployWindowController &) = delete;

    // The texts of a progress: the heading and the detail.
    static QString headingText(const UXDeployProgress &progress);
    static QString detailText(const UXDeployProgress &progress);
    // The name of the picture of a progress (UX::uiImageNamed).
    static QString imageName(const UXDeployProgress &progress);

    // Shows the window (centred the first time) and brings it to the front.
    void showWindow();
    UXBaseWindow *window() const;
    bool isWindowVisible() const;
    UXLabel *headingLabel() const;
    UXLabel *detailLabel() const;
    UXImage *icon() const;
    UXSpinningIndicator *spinner() const;

    const UXDeployProgress &progress() const { return m_Progress; }
    void setProgress(const UXDeployProgress &progress);

    // UXDeployPopoverContentViewDelegate: opens the window.
    void deployPopoverContentViewClicked(UXDeployPopoverContentView &view) override;

private:
    void makeWindow();
    void update();

    std::shared_ptr<UXDeployToolPro> m_Tool;
    UXDeployProgress m_Progress;
    QPointer<UXBaseWindow> m_Window;
    QPointer<UXImage> m_Icon;
    QPointer<UXLabel> m_Heading;
    QPointer<UXLabel> m_Detail;
    QPointer<UXSpinningIndicator> m_Spinner;
    bool m_Placed = false;
    KRSubscriptions m_Subscriptions;
};

// The popover before a core exists: its deploy page in every state of the
// start-up road, as the program says it.
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "platform/KRFakeScheduler.h"
#include "UX/toolkit/UXLabel.h"
#include "tools/gallery/UXGallery.h"
#include "tools/gallery/entries/PopoverGallery.h"

#include "base/KRError.h"

UX_GALLERY_AREA(popover_start)
{
    static const QList<std::pair<QString, UXDeployState>> states{
        {QStringLiteral("connecting"), UXDeployState::Connecting},
        {QStringLiteral("installing"), UXDeployState::Installing},
        {QStringLiteral("agent-missing"), UXDeployState::AgentMissing},
        {QStringLiteral("agent-not-answering"), UXDeployState::AgentNotAnswering},
        {QStringLiteral("configd-not-running"), UXDeployState::ConfigDNotRunning},
        {QStringLiteral("configd-not-answering"), UXDeployState::ConfigDNotAnswering},
        {QStringLiteral("install-failed"), UXDeployState::InstallFailed},
    };
    QStringList names;
    for (const auto &[name, state] : states)
        names << name;
    gallery.add({QStringLiteral("deploy-page"), QStringLiteral("UXPopoverDeployControllerPro"),
                 UXPopoverLayout::popoverSize(), names, [](UXGalleryContext &context) {
                     auto holder = PopoverGallery::makePopover(nullptr);
                     UXDeployState state = UXDeployState::Connecting;
                     for (const auto &[name, value] : states) {
                         if (name == context.state)
                             state = value;
                     }
                     if (UXLabel *label = holder->controller().deployController()->textLabel())
                         label->setTitle(UX::deployStateText(state, KRError::posix(100000 + 13)));
                     context.clock.advance(1);
                     return holder;
                 }});
}

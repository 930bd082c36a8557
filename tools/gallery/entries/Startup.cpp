// The popover before a core exists: its deploy page in every state of the
// start-up road, as the program says it.
#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"
#include "tools/gallery/entries/PopoverGallery.h"

#include "base/KRError.h"

#include <cerrno>

namespace {

// An older agent that cannot be updated: no installer where it is looked for.
KRError olderAgent()
{
    const KRError lack = UXInstallMissingPart(UXInstallFailure::HelperMissing,
                                              QStringLiteral("/usr/libexec/velka/velka-install-agent"));
    QVariantMap info = lack.userInfo();
    info.insert(UXInstallAgentVersionKey, QStringLiteral("8.2.1.202404021"));
    return KRError(lack.domain(), lack.code(), info);
}

} // namespace

UX_GALLERY_AREA(popover_start)
{
    // The error behind each state, as the start-up road gives it.
    struct State
    {
        QString name;
        UXDeployState state;
        KRErrorOpt reason;
    };
    const QString helper = QStringLiteral("/usr/libexec/velka/velka-install-agent");
    static const QList<State> states{
        {QStringLiteral("connecting"), UXDeployState::Connecting, std::nullopt},
        {QStringLiteral("installing"), UXDeployState::Installing, std::nullopt},
        {QStringLiteral("agent-missing"), UXDeployState::AgentMissing, std::nullopt},
        {QStringLiteral("agent-missing-no-installer"), UXDeployState::AgentMissing,
         UXInstallMissingPart(UXInstallFailure::HelperMissing, helper)},
        {QStringLiteral("agent-not-answering"), UXDeployState::AgentNotAnswering, std::nullopt},
        {QStringLiteral("configd-not-running"), UXDeployState::ConfigDNotRunning, std::nullopt},
        {QStringLiteral("configd-not-answering"), UXDeployState::ConfigDNotAnswering, std::nullopt},
        {QStringLiteral("install-cancelled"), UXDeployState::InstallFailed, UXInstallRefusal(true)},
        {QStringLiteral("install-refused"), UXDeployState::InstallFailed, UXInstallRefusal(false)},
        {QStringLiteral("install-failed"), UXDeployState::InstallFailed,
         KRError::posix(100000 + 5, {{UXInstallFailureKey, int(UXInstallFailure::HelperFailed)},
                                     {UXInstallExitCodeKey, 1}})},
        {QStringLiteral("install-timed-out"), UXDeployState::InstallFailed,
         KRError::posix(KRErrorPOSIXBase + ETIMEDOUT, {{UXInstallFailureKey, int(UXInstallFailure::TimedOut)}})},
        {QStringLiteral("helper-not-trusted"), UXDeployState::InstallFailed,
         UXInstallUntrustedHelper(helper, UXInstallUntrusted::FolderWritable, QStringLiteral("/usr/libexec/velka"))},
        {QStringLiteral("agent-missing-helper-not-trusted"), UXDeployState::AgentMissing,
         UXInstallUntrustedHelper(helper, UXInstallUntrusted::NotOwnedByRoot)},
        {QStringLiteral("agent-missing-helper-writable"), UXDeployState::AgentMissing,
         UXInstallUntrustedHelper(helper, UXInstallUntrusted::Writable)},
        {QStringLiteral("agent-missing-helper-link-loop"), UXDeployState::AgentMissing, UXInstallLinkLoop(helper)},
        {QStringLiteral("older-agent-not-updated"), UXDeployState::InstallFailed, olderAgent()},
    };
    QStringList names;
    for (const State &state : states)
        names << state.name;
    gallery.add({QStringLiteral("deploy-page"), QStringLiteral("UXPopoverDeployControllerPro"),
                 UXPopoverLayout::popoverSize(), names, [](UXGalleryContext &context) {
                     auto holder = PopoverGallery::makePopover(nullptr);
                     for (const State &state : states) {
                         if (state.name == context.state)
                             holder->controller().deployController()->showState(state.state, state.reason);
                     }
                     context.clock.advance(1); // the spinner's arc under way
                     return holder;
                 }});
}

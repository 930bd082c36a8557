// The popover before a core exists: its deploy page in every state of the
// start-up road, as the program says it: each reason not to run the
// installer with the place the program looks in (fixed when it is built)
// and with a scratch folder's and a deep one's, as the program names them.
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
    const KRError lack = UXInstallMissingPart(UXInstallFailure::HelperMissing, UXAgentInstaller::helperPath());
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
    const QString helper = UXAgentInstaller::helperPath();
    static const QList<State> states{
        {QStringLiteral("connecting"), UXDeployState::Connecting, std::nullopt},
        {QStringLiteral("installing"), UXDeployState::Installing, std::nullopt},
        {QStringLiteral("agent-missing"), UXDeployState::AgentMissing, std::nullopt},
        {QStringLiteral("agent-missing-no-installer"), UXDeployState::AgentMissing,
         UXInstallMissingPart(UXInstallFailure::HelperMissing, helper)},
        {QStringLiteral("agent-missing-no-pkexec"), UXDeployState::AgentMissing,
         UXInstallMissingPart(UXInstallFailure::AuthorizationMissing, UXAgentInstaller::pkexecPath())},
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
        {QStringLiteral("agent-missing-helper-link-loop"), UXDeployState::AgentMissing, UXInstallLinkLoop(helper)},
        {QStringLiteral("older-agent-not-updated"), UXDeployState::InstallFailed, olderAgent()},
    };
    // Why the installer is not run: each reason at the place looked in,
    // while the agent is missing and once an installation failed; each at
    // a scratch folder's place while the agent is missing; the helper and
    // its folder others may change deep down.
    static const QList<State> untrusted = [] {
        const std::pair<QString, QString> places[] = {
            {QStringLiteral("configured"), UXAgentInstaller::helperPath()},
            {QStringLiteral("scratch"), QStringLiteral("/tmp/test_app_desktop-Xq3vZk/libexec/velka/velka-install-agent")},
            {QStringLiteral("deep"), QStringLiteral("/opt/velka-endpoint-suite/release-2026.1/x86_64-linux-gnu/libexec/"
                                                    "velka/velka-install-agent")},
        };
        const std::pair<QString, UXInstallUntrusted> reasons[] = {
            {QStringLiteral("link"), UXInstallUntrusted::Link},
            {QStringLiteral("not-regular"), UXInstallUntrusted::NotRegular},
            {QStringLiteral("not-roots"), UXInstallUntrusted::NotOwnedByRoot},
            {QStringLiteral("writable"), UXInstallUntrusted::Writable},
            {QStringLiteral("folder-not-roots"), UXInstallUntrusted::FolderNotRoots},
            {QStringLiteral("folder-writable"), UXInstallUntrusted::FolderWritable},
        };
        QList<State> list;
        for (const auto &[place, path] : places) {
            const QString folder = path.left(path.lastIndexOf(u'/'));
            const bool configured = place == QStringLiteral("configured");
            for (const auto &[reason, why] : reasons) {
                if (place == QStringLiteral("deep") && why != UXInstallUntrusted::Writable &&
                    why != UXInstallUntrusted::FolderWritable)
                    continue;
                const KRError error = UXInstallUntrustedHelper(path, why, folder);
                list.append({QStringLiteral("agent-missing-helper-%1-%2").arg(reason, place), UXDeployState::AgentMissing,
                             error});
                if (configured)
                    list.append({QStringLiteral("helper-%1-%2").arg(reason, place), UXDeployState::InstallFailed, error});
            }
        }
        return list;
    }();
    QStringList names;
    for (const State &state : states + untrusted)
        names << state.name;
    gallery.add({QStringLiteral("deploy-page"), QStringLiteral("UXPopoverDeployControllerPro"),
                 UXPopoverLayout::popoverSize(), names, [](UXGalleryContext &context) {
                     auto holder = PopoverGallery::makePopover(nullptr);
                     for (const State &state : states + untrusted) {
                         if (state.name == context.state)
                             holder->controller().deployController()->showState(state.state, state.reason);
                     }
                     context.clock.advance(1); // the spinner's arc under way
                     return holder;
                 }});
}

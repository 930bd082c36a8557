/*
 * Keeps two facts apart, why the configuration daemon's client is not answering and whether the
 * file checker is reached, and turns them into one text for the popover. Callbacks from either
 * source re-read its current state and pass it to a setter, which stores it and fires the shared
 * signal only on a real change. The next absence depends on the client and on the absence stored
 * before, so the result has a memory.
 */
#include "UX/popover/UXPopoverServiceState.h"

#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheck.h"
#include "base/KRWhileAlive.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"

std::shared_ptr<UXPopoverServiceState> UXPopoverServiceState::create(std::shared_ptr<KRConfigD> configD)
{
    // Subscribing waits until the shared pointer exists, since weak_from_this() is still empty
    // inside the constructor.
    auto state = std::make_shared<UXPopoverServiceState>(Private(), std::move(configD));
    if (state->m_ConfigD) {
        state->m_Subscriptions += state->m_ConfigD->subscribeToConnectionState(
            KR::whileAlive(state->weak_from_this(), [](const auto &self) { self->update(); }));
    }
    return state;
}

UXPopoverServiceState::UXPopoverServiceState(Private, std::shared_ptr<KRConfigD> configD)
    : m_ConfigD(std::move(configD))
{
    // Set directly, without the signal: nobody can have subscribed yet.
    if (m_ConfigD)
        m_Absence = absenceOf(*m_ConfigD, std::nullopt);
}

void UXPopoverServiceState::terminate()
{
    m_Subscriptions.clear();
    m_FileCheckSlot.clear();
}

void UXPopoverServiceState::setFileCheck(std::shared_ptr<KRFileCheck> fileCheck)
{
    if (fileCheck == m_FileCheck)
        return;
    // The old slot goes before the pointer changes, so one file checker at most is followed.
    m_FileCheckSlot.clear();
    m_FileCheck = std::move(fileCheck);
    if (m_FileCheck) {
        m_FileCheckSlot += m_FileCheck->subscribeToReachability(KR::whileAlive(weak_from_this(), [](const auto &self) {
            if (self->m_FileCheck)
                self->setFileCheckerReachable(self->m_FileCheck->isReachable(), self->m_FileCheck->isSilent());
        }));
    }
    // Takes over the present state at once instead of waiting for a change; a null file checker
    // gives reachable and not silent.
    setFileCheckerReachable(!m_FileCheck || m_FileCheck->isReachable(), m_FileCheck && m_FileCheck->isSilent());
}

void UXPopoverServiceState::setFileCheckerReachable(bool reachable, bool silent)
{
    // Silence counts only while unreachable: (true, true) is stored as (true, false), so it equals
    // the initial state and fires nothing.
    silent = silent && !reachable;
    if (reachable == m_FileCheckerReachable && silent == m_FileCheckerSilent)
        return;
    m_FileCheckerReachable = reachable;
    m_FileCheckerSilent = silent;
    m_Signal.fire(nullptr);
}

QString UXPopoverServiceState::currentText() const
{
    // The suite's absence comes first and hides a file checker problem until it ends.
    if (m_Absence)
        return text(*m_Absence);
    if (!m_FileCheckerReachable)
        return m_FileCheckerSilent ? fileCheckerSilentText() : fileCheckerText();
    return QString();
}

void UXPopoverServiceState::update()
{
    setAbsence(absenceOf(*m_ConfigD, m_Absence));
}

void UXPopoverServiceState::setAbsence(const std::optional<UXDeployState> &absence)
{
    if (absence == m_Absence)
        return;
    m_Absence = absence;
    m_Signal.fire(nullptr);
}

// The order of the tests matters: silence is asked before readiness, so a client that is both
// counts as not answering.
std::optional<UXDeployState> UXPopoverServiceState::absenceOf(const KRConfigD &configD,
                                                              const std::optional<UXDeployState> &before)
{
    // Open but silent: the daemon (or the whole suite) is stopped or hung.
    if (configD.isSilent())
        return UXDeployState::ConfigDNotAnswering;
    if (configD.isReady())
        return std::nullopt;
    // Answered, and ready on the next turn: what was said holds until then.
    if (before && configD.isConnected() && configD.hasAnswered())
        return before;
    // A channel that just ended: connecting again, unless an attempt already
    // found why not.
    const UXDeployState said = before.value_or(UXDeployState::Connecting);
    // With nothing said before, both state arguments are Connecting; an earlier suite absence is
    // passed on in both instead.
    return UXConfigDClientState(configD, said, UXIsSuiteAbsence(said) ? said : UXDeployState::Connecting);
}

QColor UXPopoverServiceState::captionColor()
{
    // Saturation 0 turns the colour grey while its lightness and alpha stay.
    const QColor green = UX::velkaPopoverWindowBackgroundColor().toHsl();
    return QColor::fromHsl(green.hslHue(), 0, green.lightness(), green.alpha()).toRgb();
}

QColor UXPopoverServiceState::groundColor()
{
    return UX::mixDarkerAmount(captionColor(), 0.45);
}

QString UXPopoverServiceState::text(UXDeployState absence)
{
    return UX::deployStateText(absence);
}

QString UXPopoverServiceState::fileCheckerText()
{
    return UX::localizedString("Velka's scanning service cannot be reached.\nVelka connects to it as soon as it can.");
}

QString UXPopoverServiceState::fileCheckerSilentText()
{
    return UX::localizedString("Velka's scanning service does not answer.\nVelka keeps waiting for it.");
}

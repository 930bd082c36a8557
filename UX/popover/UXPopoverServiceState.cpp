#include "UX/popover/UXPopoverServiceState.h"

#include "KR/configd/KRConfigD.h"
#include "base/KRWhileAlive.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/toolkit/NSColor+UX.h"

namespace {

// The fact (first line) of one of the road's sentences and the way back
// (second line) of another; the whole of the first when a table does not
// break them so.
QString factWithWayBack(UXDeployState fact, UXDeployState wayBack)
{
    const QString said = UX::deployStateText(fact);
    const QString back = UX::deployStateText(wayBack).section(QLatin1Char('\n'), 1);
    if (!said.contains(QLatin1Char('\n')) || back.isEmpty())
        return said;
    return said.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') + back;
}

} // namespace

std::shared_ptr<UXPopoverServiceState> UXPopoverServiceState::create(std::shared_ptr<KRConfigD> configD)
{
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
    if (m_ConfigD)
        m_Absence = absenceOf(*m_ConfigD, std::nullopt);
}

void UXPopoverServiceState::terminate()
{
    m_Subscriptions.clear();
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

std::optional<UXDeployState> UXPopoverServiceState::absenceOf(const KRConfigD &configD,
                                                              const std::optional<UXDeployState> &before)
{
    if (configD.isReady())
        return std::nullopt;
    // A channel that just ended: connecting again, unless an attempt already
    // found why not.
    const UXDeployState said = before.value_or(UXDeployState::Connecting);
    return UXConfigDClientState(configD, said, UXIsSuiteAbsence(said) ? said : UXDeployState::Connecting);
}

QColor UXPopoverServiceState::captionColor()
{
    const QColor green = UX::velkaPopoverWindowBackgroundColor().toHsl();
    return QColor::fromHsl(green.hslHue(), 0, green.lightness(), green.alpha()).toRgb();
}

QColor UXPopoverServiceState::groundColor()
{
    return UX::mixDarkerAmount(captionColor(), 0.45);
}

QString UXPopoverServiceState::text(UXDeployState absence)
{
    switch (absence) {
    case UXDeployState::AgentMissing:
        return factWithWayBack(absence, UXDeployState::ConfigDNotRunning);
    case UXDeployState::AgentNotAnswering:
        return factWithWayBack(absence, UXDeployState::ConfigDNotAnswering);
    default:
        return UX::deployStateText(absence);
    }
}

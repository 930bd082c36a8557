/*
 * Sends each help request through one replaceable function. It lives in a function-local static,
 * so it is built on first use, whichever of setHelpPageOpener() and openHelpPage() comes first.
 */
#include "UX/preferences/UXPreferencesHelp.h"

#include "UX/shared/UXHelpViewController.h"

namespace {

UX::HelpPageOpener &opener()
{
    static UX::HelpPageOpener instance = [](const QString &page) { UXOpenHelpPage(page); };
    return instance;
}

} // namespace

namespace UX {

void setHelpPageOpener(HelpPageOpener newOpener)
{
    opener() = std::move(newOpener);
}

bool openHelpPage(const QString &helpPage)
{
    if (helpPage.isEmpty() || !opener())
        return false;
    // A copy: the opener may replace itself.
    const HelpPageOpener open = opener();
    open(helpPage);
    return true;
}

} // namespace UX

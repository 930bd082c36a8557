// The pages' help: a page's help button opens its help page (a file name
// such as "update.html") in the help viewer, which the application sets
// once it exists. Until then opening a help page does nothing.
//
//   UX::setHelpPageOpener([](const QString &page) { UXOpenHelpPage(page); });  // where the viewer is made
//   UX::openHelpPage(QStringLiteral("network.html"));                          // a page's help button
//
// Main thread.
#pragma once

#include <QString>

#include <functional>

namespace UX {

using HelpPageOpener = std::function<void(const QString &helpPage)>;

// Replaces the opener (null: help pages open nothing).
void setHelpPageOpener(HelpPageOpener opener);
// Opens the page through the opener; false when there is none or no page.
bool openHelpPage(const QString &helpPage);

} // namespace UX

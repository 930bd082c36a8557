// The pages' help: a page's help button opens its help page (a file name
// such as "update.html") in the program's help window (UXOpenHelpPage,
// UX/shared/UXHelpViewController.h). Tests put an opener of their own.
//
//   UX::setHelpPageOpener([&](const QString &page) { opened << page; });    // a test
//   UX::openHelpPage(QStringLiteral("network.html"));                        // a page's help button
//
// Main thread.
#pragma once

#include <QString>

#include <functional>

namespace UX {

using HelpPageOpener = std::function<void(const QString &helpPage)>;

// Replaces the opener (null: help pages open nothing; UXOpenHelpPage at first).
void setHelpPageOpener(HelpPageOpener opener);
// Opens the page through the opener; false when there is none or no page.
bool openHelpPage(const QString &helpPage);

} // namespace UX

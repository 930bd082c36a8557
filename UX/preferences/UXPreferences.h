// UXPreferences: the application's one preferences window, the entry point
// that the rest of the program calls (the popover's caption button, menus,
// internal links).
//
//   UXPreferences::shared().setCore(core);          // each core the application makes
//   UXPreferences::shared().showWindow();            // the caption's preferences button
//   UXPreferences::shared().showPage(UXUpdatePreferencesPageIdentifier);
//
// The first core builds the window controller (UXPreferencesWindowControllerPro)
// with every page; a later core over the same settings model keeps the
// window and its pages, which get the new core; a core over another
// settings model builds the window again. Without a core nothing opens.
// terminate() drops the window (application end). Main thread only.
#pragma once

#include <QString>

#include <memory>

class UXCorePro;
class UXPreferencesWindowControllerPro;

class UXPreferences
{
public:
    static UXPreferences &shared();

    UXPreferences();
    ~UXPreferences();
    UXPreferences(const UXPreferences &) = delete;
    UXPreferences &operator=(const UXPreferences &) = delete;

    void setCore(const std::shared_ptr<UXCorePro> &core);
    // Opens the window on the page last shown; false without a core.
    bool showWindow();
    // Opens the page of the identifier (UXPreferencesPageFactory.h); false
    // without a core or for an unknown identifier.
    bool showPage(const QString &identifier);
    // Null until a core is set.
    UXPreferencesWindowControllerPro *windowController() const { return m_WindowController.get(); }
    void terminate();

private:
    std::unique_ptr<UXPreferencesWindowControllerPro> m_WindowController;
};

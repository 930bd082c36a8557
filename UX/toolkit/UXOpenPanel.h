// UXOpenPanel: the open panel (and, with isSavePanel, the save panel), a
// non-native file dialog run as a modal session (UXModalSession.h) without a
// nested event loop.
//
//   UXOpenPanel::Options options;
//   options.title = UX::localizedString("Choose files to scan");
//   options.canChooseDirectories = true;
//   options.allowsMultipleSelection = true;
//   UXOpenPanel::run(options, KR::whileAlive(this, [](const auto &self, const QStringList &paths) {
//       self->scan(paths);                                           // empty: cancelled
//   }), UXPopUpMenuWindowLevel);
//
// The dialog is an application-modal window shown with show(); the
// completion runs when it closes, after the did-stop notification, never
// inside the call. Closing goes on a later turn than the event that closed
// it (Return in the name field, a click on its button): the dialog is
// deleted, and the panel ends, only once that event has returned. Given the window it is for (Options::window), it opens
// above that window, centred on it, and at least one level higher than a
// floating one. Choosing both files and folders is allowed when both
// flags are set: "Open" then takes the selected folders too (a double click
// still opens a folder).
//
// Tests script the panel through the presenter seam: a presenter stands for
// the dialog and answers when the test tells it to. An OK with a path that
// validateURL refuses leaves the panel open, as the dialog does: the
// presenter may answer again.
//
//   UXOpenPanel::setPresenter([&](UXOpenPanel &panel, UXOpenPanel::Done done) { pending = done; });
//   ...
//   pending(UXModalResponseOK, {QStringLiteral("/tmp/a")});
//   UXOpenPanel::setPresenter(nullptr);                 // the dialog again
//
// Main thread.
#pragma once

#include <QUrl>

#include "UX/toolkit/UXModalSession.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QFileDialog;

// What a panel asks its delegate (a filter such as the choosers of
// applications); a question left empty lets everything through.
struct UXOpenSavePanelDelegate
{
    std::function<bool(const QUrl &url)> shouldEnableURL; // shown, so that it can be chosen
    std::function<bool(const QUrl &url)> validateURL;     // a chosen one is taken
};

class UXOpenPanel : public UXModalPanel
{
public:
    struct Options
    {
        QString title;  // the window title; empty: the dialog's own
        QString prompt; // the confirm button's text; empty: the dialog's own
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        QStringList nameFilters; // "Certificates (*.pem *.crt)"; empty: every file
        QString directory;       // where it starts; empty: the dialog's choice
        QString nameFieldStringValue; // the file it proposes
        std::function<bool(const QUrl &url)> shouldEnableURL; // shows only what it lets through
        // Whether a chosen URL is taken: the panel ends with OK only when
        // every chosen one is; otherwise it stays open. None: every one.
        std::function<bool(const QUrl &url)> validateURL;
        // A save panel: it chooses one path to write, which need not exist
        // (nameFieldStringValue is the proposed name). An existing file is
        // chosen without a question (the caller replaces it).
        bool isSavePanel = false;
        bool canCreateDirectories = true; // save panels
        QString defaultSuffix;            // save panels: added to a name typed without one ("pem")
        QPointer<QWidget> window;         // the window it is for (any widget in it); none: no parent
    };
    // Ends the panel with a response and the chosen paths.
    using Done = std::function<void(long response, const QStringList &paths)>;
    using Presenter = std::function<void(UXOpenPanel &panel, Done done)>;

    static std::shared_ptr<UXOpenPanel> openPanel();
    static std::shared_ptr<UXOpenPanel> openPanel(const Options &options);
    ~UXOpenPanel() override;

    const Options &options() const { return m_Options; }
    void setOptions(const Options &options) { m_Options = options; }
    // The chosen paths after the panel ended with OK (else empty).
    QStringList paths() const { return m_Paths; }
    // Whether the options' validateURL takes every one of the paths.
    bool validates(const QStringList &paths) const;

    // A bookkept run at the level (0: none): the completion gets the chosen
    // paths, or none when the panel was cancelled.
    static void run(const Options &options, std::function<void(const QStringList &paths)> completion,
                    int level = 0);

    // Replaces the dialog for every panel shown from now on; null restores it.
    static void setPresenter(Presenter presenter);

    void beginModal(Completion done) override;
    QWidget *panelWindow() const override;
    bool respondsToSetLevel() const override { return true; }
    void setLevel(int level) override;
    int level() const { return m_Level; }

private:
    explicit UXOpenPanel(const Options &options);
    void end(long response, const QStringList &paths);

    Options m_Options;
    QStringList m_Paths;
    int m_Level = 0;
    Completion m_Done;
    QPointer<QFileDialog> m_Dialog;
};

// The bookkept runs of an open panel, as UXRunModalAndNotify.
void UXOpenPanelRunModalAndNotify(const std::shared_ptr<UXOpenPanel> &panel, UXModalPanel::Completion completion);
void UXOpenPanelRunModalWithLevelAndNotify(const std::shared_ptr<UXOpenPanel> &panel, int level,
                                           UXModalPanel::Completion completion);

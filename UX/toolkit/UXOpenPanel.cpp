/*
 * Shows a QFileDialog without blocking and turns its end into a response and a list of paths.
 * beginModal builds the dialog, or hands the finish callback to the presenter when one is set. A
 * choice in the dialog passes accept, then done, where validateURL can refuse it, then the
 * finished signal. From there a deferred call reaches finish, which checks the paths again and
 * calls end; end stores them before it calls the completion. The static run wraps this in a modal
 * session and reads the paths back from the panel.
 */
#include "UX/toolkit/UXOpenPanel.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QFileDialog>
#include <algorithm>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace {

// Lets through only what the panel's filter accepts.
class AcceptedFilesProxy : public QSortFilterProxyModel
{
public:
    AcceptedFilesProxy(std::function<bool(const QUrl &)> accepts, QObject *parent)
        : QSortFilterProxyModel(parent), m_Accepts(std::move(accepts))
    {
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        // With another kind of source model there is no path to ask about, so every row passes.
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        // Folders stay, so the user can walk into them.
        return files->isDir(index) || m_Accepts(QUrl::fromLocalFile(files->filePath(index)));
    }

private:
    std::function<bool(const QUrl &)> m_Accepts;
};

bool everyPathValid(const std::function<bool(const QUrl &)> &validateURL, const QStringList &paths)
{
    // An empty list counts as valid, and the first refused path ends the search.
    return std::all_of(paths.begin(), paths.end(),
                       [&](const QString &path) { return validateURL(QUrl::fromLocalFile(path)); });
}

UXOpenPanel::Presenter &presenter()
{
    static UXOpenPanel::Presenter p;
    return p;
}

// Qt's dialog chooses either files or folders; with both allowed, "Open"
// takes selected folders as they are instead of opening them.
class OpenDialog : public QFileDialog
{
public:
    explicit OpenDialog(QWidget *parent) : QFileDialog(parent) {}

    bool filesAndFolders = false;
    // Filled by accept when folders are taken as they are; while it is empty, selectedFiles() is
    // the choice.
    QStringList chosen;
    std::function<bool(const QStringList &paths)> validates;

    // Every way of choosing ends here: a refused choice keeps the dialog open.
    void done(int result) override
    {
        // Cancelling is never validated. After a refusal the list is cleared, so that the next
        // attempt is not judged by the old choice.
        if (result == QDialog::Accepted && validates && !validates(chosen.isEmpty() ? selectedFiles() : chosen)) {
            chosen.clear();
            return;
        }
        QFileDialog::done(result);
    }

protected:
    void accept() override
    {
        if (filesAndFolders) {
            const QStringList selected = selectedFiles();
            bool allExist = !selected.isEmpty();
            bool anyFolder = false;
            for (const QString &path : selected) {
                const QFileInfo info(path);
                allExist = allExist && info.exists();
                anyFolder = anyFolder || info.isDir();
            }
            // A file and a folder that both exist are taken together. Files alone, or a name that
            // does not exist, go to QFileDialog::accept with its own checks. QDialog::accept skips
            // those but still calls done, so validateURL is asked either way.
            if (allExist && anyFolder) {
                chosen = selected;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

std::shared_ptr<UXOpenPanel> UXOpenPanel::openPanel()
{
    return openPanel(Options());
}

std::shared_ptr<UXOpenPanel> UXOpenPanel::openPanel(const Options &options)
{
    return std::shared_ptr<UXOpenPanel>(new UXOpenPanel(options));
}

UXOpenPanel::UXOpenPanel(const Options &options) : m_Options(options) {}

UXOpenPanel::~UXOpenPanel()
{
    // The last owner may go from inside an event of the dialog.
    if (m_Dialog) {
        m_Dialog->hide();
        m_Dialog->deleteLater();
    }
}

void UXOpenPanel::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

// The level is only ever raised: for a window at level 3, a requested 0 becomes 4, while a
// requested 10 stays 10.
void UXOpenPanel::run(const Options &options, std::function<void(const QStringList &paths)> completion, int level)
{
    // Above the window it is for, when that one floats.
    if (const UXBaseWindow *window = options.window ? UXBaseWindow::windowOf(options.window) : nullptr;
        window && window->level() > 0)
        level = std::max(level, window->level() + 1);
    const std::shared_ptr<UXOpenPanel> panel = openPanel(options);
    // The completion ends up stored for the panel's run, so it refers to the panel weakly; a
    // shared pointer in it could make the panel own itself.
    QPointer<UXOpenPanel> guard(panel.get());
    auto done = [guard, completion = std::move(completion)](long) {
        if (completion)
            completion(guard ? guard->paths() : QStringList());
    };
    if (level != 0)
        UXOpenPanelRunModalWithLevelAndNotify(panel, level, std::move(done));
    else
        UXOpenPanelRunModalAndNotify(panel, std::move(done));
}

void UXOpenPanel::beginModal(Completion done)
{
    m_Done = std::move(done);
    m_Paths.clear();
    // A presenter does not pass through the dialog's done, so the paths are validated here too.
    // After a refusal m_Done is still set and finish may be called again. Once the panel is gone
    // the call does nothing.
    Done finish = KR::whileAlive(this, [](const auto &self, long response, const QStringList &paths) {
        if (response == UXModalResponseOK && !self->validates(paths))
            return; // still open
        self->end(response, paths);
    });
    if (presenter()) {
        presenter()(*this, std::move(finish));
        return;
    }

    // A child of the window it is for: stacked above it and centred on it.
    auto *dialog = new OpenDialog(m_Options.window ? m_Options.window->window() : nullptr);
    m_Dialog = dialog;
    // The proxy model and the accept override need Qt's own dialog; a platform dialog would not go
    // through them.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    if (!m_Options.title.isEmpty())
        dialog->setWindowTitle(m_Options.title);
    if (!m_Options.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, m_Options.prompt);
    if (!m_Options.directory.isEmpty())
        dialog->setDirectory(m_Options.directory);
    if (!m_Options.nameFilters.isEmpty())
        dialog->setNameFilters(m_Options.nameFilters);
    if (!m_Options.nameFieldStringValue.isEmpty())
        dialog->selectFile(m_Options.nameFieldStringValue);
    if (m_Options.shouldEnableURL)
        dialog->setProxyModel(new AcceptedFilesProxy(m_Options.shouldEnableURL, dialog));
    // The function is copied into the dialog, so the check does not reach back into the panel's
    // options.
    if (m_Options.validateURL)
        dialog->validates = [validateURL = m_Options.validateURL](const QStringList &paths) {
            return everyPathValid(validateURL, paths);
        };
    if (m_Options.isSavePanel) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // Qt's question would run a nested loop.
        dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog->setOption(QFileDialog::ReadOnly, !m_Options.canCreateDirectories);
        if (!m_Options.defaultSuffix.isEmpty())
            dialog->setDefaultSuffix(m_Options.defaultSuffix);
    } else if (m_Options.canChooseDirectories && !m_Options.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        // This branch also serves options with neither files nor folders allowed, which choose
        // files. With both allowed the mode stays a file mode, and filesAndFolders lets accept
        // take folders.
        dialog->setFileMode(m_Options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog->filesAndFolders = m_Options.canChooseDirectories;
    }
    // A level set before the dialog existed was only recorded by setLevel; it takes effect here,
    // before the window is shown.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, m_Level > 0);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, this, [dialog, finish](int result) {
        // The paths are read now and copied into the deferred call, because the dialog may be
        // deleted before that call runs.
        QStringList paths;
        if (result == QDialog::Accepted)
            paths = dialog->chosen.isEmpty() ? dialog->selectedFiles() : dialog->chosen;
        // The dialog is still inside the event that ended it (Return in its
        // name field goes through the completer's list, which goes on after
        // us): it goes, and the panel ends, once that event has returned.
        dialog->deleteLater();
        const long response = result == QDialog::Accepted ? UXModalResponseOK : UXModalResponseCancel;
        performAfterDelay(0, KRRunLoopCommonModes(), [finish, response, paths] { finish(response, paths); });
    });
    dialog->show();
}

bool UXOpenPanel::validates(const QStringList &paths) const
{
    return !m_Options.validateURL || everyPathValid(m_Options.validateURL, paths);
}

void UXOpenPanel::end(long response, const QStringList &paths)
{
    m_Paths = response == UXModalResponseOK ? paths : QStringList();
    // A presenter may answer with more paths than the options allow: from a and b only a is kept.
    if (!m_Options.allowsMultipleSelection && m_Paths.size() > 1)
        m_Paths = m_Paths.mid(0, 1);
    // The completion is moved out before it is called, so it may start a new run of this panel
    // without its m_Done being overwritten, and a second end finds nothing to call. A moved-from
    // function has no defined content, hence the explicit null.
    Completion done = std::move(m_Done);
    m_Done = nullptr;
    if (done)
        done(response);
}

QWidget *UXOpenPanel::panelWindow() const
{
    return m_Dialog;
}

void UXOpenPanel::setLevel(int level)
{
    if (level == m_Level)
        return;
    const bool above = level > 0;
    const bool wasAbove = m_Level > 0;
    m_Level = level;
    // Only crossing zero touches the window: going from 3 to 10 just records the number. Changing
    // a window flag hides the window in Qt, so a visible dialog is shown again.
    if (m_Dialog && above != wasAbove) {
        const bool visible = m_Dialog->isVisible();
        m_Dialog->setWindowFlag(Qt::WindowStaysOnTopHint, above);
        if (visible)
            m_Dialog->show();
    }
}

void UXOpenPanelRunModalAndNotify(const std::shared_ptr<UXOpenPanel> &panel, UXModalPanel::Completion completion)
{
    UXRunModalAndNotify(panel, std::move(completion));
}

void UXOpenPanelRunModalWithLevelAndNotify(const std::shared_ptr<UXOpenPanel> &panel, int level,
                                           UXModalPanel::Completion completion)
{
    UXRunModalWithLevelAndNotify(panel, level, std::move(completion));
}

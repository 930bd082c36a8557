// Used by a developer to watch the log as it is written; nothing in this program opens it yet.
//
// The log viewer: a floating panel that shows the lines of the shared log
// while the program runs, with "Save As…" and "Clear" buttons that appear
// while the pointer is over the text, and a pop-up for choosing a level.
// A developer opens it so:
//
//   auto viewer = std::make_unique<UXLogPanelController>();
//   KRLog::defaultLog().setDestination(viewer->destination());
//   viewer->setVisible(true);
//
// Lines may be written from any thread: the destination queues them and
// hands them to the view on the main thread. The view keeps the last
// maximumLineCount lines. Saving writes the whole text atomically (a
// temporary file renamed over the chosen one) and reports a failure in an
// alert. Main thread, except UXLogViewDestination::writeLine.
#pragma once

#include "base/KRError.h"
#include "base/KRLog.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXView.h"

#include <QMutex>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QPlainTextEdit;
class UXButton;
class UXLogView;

class UXLogViewDestination final : public KRLogDestination,
                                   public std::enable_shared_from_this<UXLogViewDestination>
{
public:
    // Lines waiting for the main thread beyond this are dropped (oldest first).
    static constexpr qsizetype maximumPendingLines = 10000;

    explicit UXLogViewDestination(UXLogView *view);
    // Any thread.
    void writeLine(const QString &line) override;

private:
    void _flush();

    QPointer<UXLogView> m_View; // main thread only
    QMutex m_Mutex;
    QStringList m_Pending;
    bool m_FlushPosted = false;
};

class UXLogView final : public UXView
{
public:
    using SaveChooser = std::function<void(QWidget *parent, std::function<void(const QString &path)> chosen)>;
    static constexpr int maximumLineCount = 5000;

    explicit UXLogView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    const std::shared_ptr<UXLogViewDestination> &destination() const { return m_Destination; }
    QString text() const;
    void clear();
    // Appends each line and a line break (main thread).
    void _writeLines(const QStringList &lines);

    // Save As…: asks for a file (the chooser; by default a save dialog
    // for ".txt" files in the home folder) and writes the text there.
    void _saveToFile();
    void setSaveChooser(SaveChooser chooser) { m_SaveChooser = std::move(chooser); }
    // Writes the text atomically; the error when it fails.
    KRErrorOpt saveToPath(const QString &path) const;

    UXButton *saveButton() const { return m_SaveButton; }
    UXButton *clearButton() const { return m_ClearButton; }
    QPlainTextEdit *textView() const { return m_Content; }
    void setButtonsVisible(bool visible);
    QRectF _saveButtonRect() const;
    QRectF _clearButtonRect() const;

protected:
    void layout() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void viewDidHide() override { setButtonsVisible(false); }

private:
    QPlainTextEdit *m_Content;
    UXButton *m_SaveButton;
    UXButton *m_ClearButton;
    std::shared_ptr<UXLogViewDestination> m_Destination;
    SaveChooser m_SaveChooser;
};

class UXLogPanel final : public UXBaseWindow
{
public:
    explicit UXLogPanel(const QRectF &contentRect = QRectF(0, 0, 640, 480));
    UXLogView *logView() const { return m_LogView; }
    const std::shared_ptr<UXLogViewDestination> &destination() const { return m_LogView->destination(); }
    void clear() { m_LogView->clear(); }

private:
    UXLogView *m_LogView;
};

class UXLogPanelController
{
public:
    UXLogPanelController();
    // Hides the panel.
    ~UXLogPanelController();
    UXLogPanelController(const UXLogPanelController &) = delete;
    UXLogPanelController &operator=(const UXLogPanelController &) = delete;

    UXLogPanel *panel() const { return m_Panel; }
    std::shared_ptr<KRLogDestination> destination() const;
    bool isVisible() const;
    void setVisible(bool visible);
    void clear();

private:
    QPointer<UXLogPanel> m_Panel;
};

// The level pop-up: Error, Warning, Debug, Info, Notice (tags the levels),
// Error selected at first.
class UXLogLevelPopUpButton final : public UXPopUpButton
{
public:
    explicit UXLogLevelPopUpButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    unsigned logLevel() const { return unsigned(selectedTag()); }
    void setLogLevel(unsigned level) { selectItemWithTag(int(level)); }
    // The level's title; empty for a value that is not a level.
    static QString _localizedLogLevelString(unsigned level);
    static void _enumerateLogLevels(const std::function<void(unsigned level)> &block);
};

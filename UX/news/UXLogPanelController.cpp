/*
 * Carries log lines from any thread into a read-only text view on the main thread.
 * UXLogViewDestination queues lines under a mutex and posts one flush for a whole burst; the flush
 * hands the batch to UXLogView, which appends it and follows the end of the text. The view shares
 * ownership of its destination, while the destination points back weakly, so a log that still
 * holds the destination can go on writing after the view is gone. The panel and its controller put
 * the view in a window, and the level pop-up works independently of them.
 */
#include "UX/news/UXLogPanelController.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "base/KRScheduler.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextCursor>

// --- Destination ------------------------------------------------------------

UXLogViewDestination::UXLogViewDestination(UXLogView *view) : m_View(view) {}

// Queues the line and makes sure that a flush is on its way. If 10001 lines arrive before the main
// thread gets to run, the first is dropped and the other 10000 stay in order.
void UXLogViewDestination::writeLine(const QString &line)
{
    bool post = false;
    {
        QMutexLocker lock(&m_Mutex);
        m_Pending.append(line);
        if (m_Pending.size() > maximumPendingLines)
            m_Pending.remove(0, m_Pending.size() - maximumPendingLines);
        // Read and set under the same lock, so one writer of a burst posts the flush and the
        // others leave their lines for it.
        post = !m_FlushPosted;
        m_FlushPosted = true;
    }
    if (!post)
        return;
    // Posted after the lock is released, so the scheduler is not entered with the mutex held.
    KRScheduler::postToMainThread(KR::whileAlive(this, &UXLogViewDestination::_flush));
}

void UXLogViewDestination::_flush()
{
    QStringList lines;
    {
        QMutexLocker lock(&m_Mutex);
        // Taking the lines and clearing the flag belong in one locked step: a line that comes
        // later finds the flag false and posts a new flush. The swap is quick, and the slow text
        // insertion runs without the lock, so writers do not wait for it.
        lines.swap(m_Pending);
        m_FlushPosted = false;
    }
    // Lines for a view that is gone are dropped.
    if (m_View)
        m_View->_writeLines(lines);
}

// --- View -------------------------------------------------------------------

UXLogView::UXLogView(const QRectF &frame, QWidget *parent) : UXView(frame, parent)
{
    m_Content = new QPlainTextEdit(this);
    m_Content->setReadOnly(true);
    m_Content->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_Content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_Content->setMaximumBlockCount(maximumLineCount + 1); // the last block is the empty one after "\n"
    m_Content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The text view, its viewport and both buttons are all watched, because the pointer enters and
    // leaves each of them separately.
    m_Content->installEventFilter(this);
    m_Content->viewport()->installEventFilter(this);

    m_SaveButton = new UXPushButton(_saveButtonRect());
    m_SaveButton->setTitle(UX::localizedString("Save As…"));
    m_SaveButton->setAutoresizingMask(UXViewMinXMargin | UXViewMaxYMargin);
    m_SaveButton->setAction([this](UXControl &) { _saveToFile(); });
    m_ClearButton = new UXPushButton(_clearButtonRect());
    m_ClearButton->setTitle(UX::localizedString("Clear"));
    m_ClearButton->setAutoresizingMask(UXViewMinXMargin | UXViewMaxYMargin);
    m_ClearButton->setAction([this](UXControl &) { clear(); });
    m_SaveButton->setHidden(true);
    m_ClearButton->setHidden(true);
    addSubview(m_SaveButton);
    addSubview(m_ClearButton);
    for (UXButton *button : {m_SaveButton, m_ClearButton})
        button->installEventFilter(this);
    // Held by shared pointer because its flush callback is tied to its lifetime and the log may
    // keep it longer than this view.
    m_Destination = std::make_shared<UXLogViewDestination>(this);
    // The default chooser returns at once and reports the path through the callback. A cancelled
    // dialog emits no fileSelected, so the callback is then not called.
    m_SaveChooser = [](QWidget *parent, std::function<void(const QString &)> chosen) {
        auto *dialog = new QFileDialog(parent, UX::localizedString("Save As…"), QDir::homePath());
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(QStringLiteral("*.txt"));
        dialog->setDefaultSuffix(QStringLiteral("txt"));
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        // Qt's question about replacing a file would run a nested loop.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Written once the key or click that chose the file has returned.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &path) {
            performAfterDelay(0, KRRunLoopCommonModes(), [chosen, path] { chosen(path); });
        });
        dialog->open();
    };
    layout();
}

QRectF UXLogView::_saveButtonRect() const
{
    const QRectF b = bounds();
    // The lower right corner, 10 points from both edges: in a view 640 wide the button spans x 530
    // to 630.
    return QRectF(b.x() + b.width() - 110, b.y() + 10, 100, 24);
}

QRectF UXLogView::_clearButtonRect() const
{
    // Moved left by the button's own width, so the two touch: 430 to 530 beside 530 to 630.
    return _saveButtonRect().translated(-100, 0);
}

void UXLogView::layout()
{
    m_Content->setGeometry(widgetRectForRect(bounds()));
    // Kept at the bottom of the stack, or the text would cover the buttons that share its area.
    m_Content->lower();
}

QString UXLogView::text() const
{
    return m_Content->toPlainText();
}

void UXLogView::clear()
{
    m_Content->clear();
}

void UXLogView::_writeLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    QScrollBar *bar = m_Content->verticalScrollBar();
    // Read before inserting, since new lines raise the maximum. A reader who has scrolled up stays
    // there; one at the end is carried along.
    const bool atEnd = bar->value() == bar->maximum();
    // A separate cursor leaves the user's selection and caret alone.
    QTextCursor cursor(m_Content->document());
    cursor.movePosition(QTextCursor::End);
    // One edit block makes the batch a single change, rather than one for each line.
    cursor.beginEditBlock();
    for (const QString &line : lines)
        cursor.insertText(line + QLatin1Char('\n'));
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

void UXLogView::setButtonsVisible(bool visible)
{
    m_SaveButton->setHidden(!visible);
    m_ClearButton->setHidden(!visible);
}

bool UXLogView::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Enter)
        setButtonsVisible(true);
    else if (event->type() == QEvent::Leave && !rect().contains(mapFromGlobal(QCursor::pos())))
        setButtonsVisible(false);
    // The events are just observed and go on to their targets.
    return false;
}

KRErrorOpt UXLogView::saveToPath(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return KRError(KRPOSIXErrorDomain, KRErrorPOSIXBase + EIO, file.errorString());
    }
    const QByteArray bytes = text().toUtf8();
    // A short write skips the commit, and the temporary file is then discarded with the old file
    // untouched. Each failure carries the same code; the file's error string tells them apart.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return KRError(KRPOSIXErrorDomain, KRErrorPOSIXBase + EIO, file.errorString());
    return std::nullopt;
}

void UXLogView::_saveToFile()
{
    // The view may go away while the dialog is open, so the answer is tied to its lifetime. A
    // chooser may report a cancel as an empty path.
    m_SaveChooser(window(), KR::whileAlive(this, [](const auto &self, const QString &path) {
        if (path.isEmpty())
            return;
        const KRErrorOpt error = self->saveToPath(path);
        if (!error)
            return;
        auto alert = UXAlert::stylizedAlertWithMessageText(UX::localizedString("The log could not be saved."),
                                                           QString(), QString(), QString(),
                                                           error->localizedDescription());
        UXAlertRunModalAndNotify(alert, [](long) {});
    }));
}

// --- Panel ------------------------------------------------------------------

UXLogPanel::UXLogPanel(const QRectF &contentRect)
    : UXBaseWindow(contentRect, UXWindowStyleMaskTitled | UXWindowStyleMaskClosable | UXWindowStyleMaskResizable |
                                    UXWindowStyleMaskUtilityWindow)
{
    auto *content = new UXView(QRectF(QPointF(0, 0), contentRect.size()));
    m_LogView = new UXLogView(content->bounds());
    m_LogView->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    content->addSubview(m_LogView);
    setContentView(content);
}

UXLogPanelController::UXLogPanelController() : m_Panel(new UXLogPanel(QRectF(0, 0, 640, 480)))
{
    m_Panel->setLevel(UXNormalWindowLevel);
    m_Panel->setWindowTitle(UX::localizedString("Log"));
    m_Panel->center();
}

UXLogPanelController::~UXLogPanelController()
{
    // The panel is held weakly: if it has already been destroyed, this call does nothing and the
    // delete below gets null.
    setVisible(false);
    delete m_Panel.data();
}

std::shared_ptr<KRLogDestination> UXLogPanelController::destination() const
{
    // Null once the panel is gone, though a destination handed out earlier stays usable.
    return m_Panel ? m_Panel->destination() : nullptr;
}

bool UXLogPanelController::isVisible() const
{
    return m_Panel && m_Panel->isVisible();
}

void UXLogPanelController::setVisible(bool visible)
{
    // Asking for the present state does nothing, so showing a visible panel does not raise it
    // again.
    if (!m_Panel || visible == isVisible())
        return;
    if (visible)
        m_Panel->orderFront();
    else
        m_Panel->close();
}

void UXLogPanelController::clear()
{
    if (m_Panel)
        m_Panel->clear();
}

// --- Level pop-up -----------------------------------------------------------

UXLogLevelPopUpButton::UXLogLevelPopUpButton(const QRectF &frame, QWidget *parent) : UXPopUpButton(frame, parent)
{
    removeAllItems();
    // The level is stored as the item's tag, so reading or setting it does not depend on the order
    // of the items.
    _enumerateLogLevels([this](unsigned level) { addItemWithTitle(_localizedLogLevelString(level), int(level)); });
    selectItemAtIndex(0);
}

QString UXLogLevelPopUpButton::_localizedLogLevelString(unsigned level)
{
    switch (level) {
    case KRLogLevelDebug:
        return UX::localizedString("Debug");
    case KRLogLevelWarning:
        return UX::localizedString("Warning");
    case KRLogLevelError:
        return UX::localizedString("Error");
    case KRLogLevelInfo:
        return UX::localizedString("Info");
    case KRLogLevelNotice:
        return UX::localizedString("Notice");
    default:
        return QString();
    }
}

void UXLogLevelPopUpButton::_enumerateLogLevels(const std::function<void(unsigned level)> &block)
{
    // Display order, not numeric order: index 0 holds level 2 and index 2 holds level 0. The
    // constructor's first selection relies on what comes first here.
    for (unsigned level : {2u, 1u, 0u, 3u, 4u})
        block(level);
}

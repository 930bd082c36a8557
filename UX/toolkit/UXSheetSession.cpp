/*
 * Follows one sheet from begin() until its parent window lets go of it. The parent's didEndSheet
 * signal, its destruction, and end() for a sheet still queued all lead to runEnded(), which drops
 * the listeners before it calls the owner.
 */
#include "UX/toolkit/UXSheetSession.h"

#include "UX/toolkit/UXBaseWindow.h"

UXSheetSession::UXSheetSession(std::function<void()> ended) : m_Ended(std::move(ended)) {}

UXSheetSession::~UXSheetSession()
{
    m_ParentSubscriptions.clear();
    QObject::disconnect(m_ParentDestroyed);
}

void UXSheetSession::begin(UXBaseWindow *window, UXBaseWindow *sheet, std::function<void(long)> completion)
{
    Q_ASSERT_X(window && sheet, "UXSheetSession::begin", "no window or sheet");
    if (!window || !sheet)
        return;
    m_Sheet = sheet;
    m_ParentWindow = window;
    m_ParentSubscriptions.clear();
    // Listening starts before beginSheet(), so an end signalled during that call is not missed.
    m_ParentSubscriptions += window->didEndSheet.subscribe([this](UXBaseWindow *ended) {
        if (ended == m_Sheet)
            runEnded();
    });
    QObject::disconnect(m_ParentDestroyed);
    m_ParentDestroyed = QObject::connect(window, &QObject::destroyed, this, [this] { runEnded(); });
    window->beginSheet(sheet, std::move(completion));
}

void UXSheetSession::end(long returnCode)
{
    if (!m_ParentWindow)
        return;
    // Held separately, because a didEndSheet fired by endSheet() clears m_ParentWindow through
    // runEnded().
    const QPointer<UXBaseWindow> parent = m_ParentWindow;
    parent->endSheet(m_Sheet, returnCode);
    // Still waiting for its turn there: it left the queue unseen.
    if (m_ParentWindow && !isAttached())
        runEnded();
}

bool UXSheetSession::isAttached() const
{
    return m_ParentWindow && m_Sheet && m_Sheet->sheetParent() == m_ParentWindow;
}

void UXSheetSession::runEnded()
{
    m_ParentSubscriptions.clear();
    QObject::disconnect(m_ParentDestroyed);
    // Cleared before the callback, so that the owner can begin a new run from within it.
    m_ParentWindow = nullptr;
    if (m_Ended)
        m_Ended();
}

/*
 * The window's didClose and a one-shot timer both lead to finish(), which runs the two callbacks
 * once; end() disarms both and drops the callbacks.
 */
#include "UX/shared/UXQuestionOver.h"

#include "KR/core/KRTimer.h"
#include "UX/shared/UXQuestionWindow.h"

#include <utility>

UXQuestionOver::~UXQuestionOver()
{
    // The timer and the slot capture a raw this.
    end();
}

void UXQuestionOver::begin(UXQuestionWindow &window, std::function<void()> close, std::function<void()> closed)
{
    end();
    m_Over = true;
    m_Close = std::move(close);
    m_Closed = std::move(closed);
    window.setClosable(true);
    m_CloseSlot += window.didClose.subscribe([this] { finish(); });
    const QPointer<UXQuestionWindow> alive = &window;
    m_Timer = KRTimer::scheduledTimerWithTimeInterval(kDelay, false, [this, alive](KRTimer &) {
        if (alive)
            finish(); // else its owner went with the window
    });
}

void UXQuestionOver::end()
{
    m_CloseSlot.clear();
    if (m_Timer)
        m_Timer->invalidate();
    m_Timer.reset();
    m_Close = nullptr;
    m_Closed = nullptr;
    m_Over = false;
}

void UXQuestionOver::finish()
{
    if (!m_Over)
        return;
    // Moved to locals first: close() may call end(), which empties the members, and closed must
    // still run.
    const std::function<void()> close = std::move(m_Close);
    const std::function<void()> closed = std::move(m_Closed);
    if (close)
        close(); // ends it
    // Comes before closed(), so a begin() made inside it is not undone.
    end();
    if (closed)
        closed();
}

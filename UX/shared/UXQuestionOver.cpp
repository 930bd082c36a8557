#include "UX/shared/UXQuestionOver.h"

#include "UX/shared/UXQuestionWindow.h"
#include "base/KRScheduler.h"

#include <utility>

UXQuestionOver::~UXQuestionOver()
{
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
    m_Scheduler = &KRScheduler::current();
    m_Timer = m_Scheduler->startTimer(kDelay, false, [this, alive] {
        if (!alive)
            return; // its owner went with the window
        m_Timer = 0;
        finish();
    });
}

void UXQuestionOver::end()
{
    m_CloseSlot.clear();
    if (m_Timer && m_Scheduler == &KRScheduler::current())
        m_Scheduler->cancelTimer(m_Timer);
    m_Timer = 0;
    m_Scheduler = nullptr;
    m_Close = nullptr;
    m_Closed = nullptr;
    m_Over = false;
}

void UXQuestionOver::finish()
{
    if (!m_Over)
        return;
    const std::function<void()> close = std::move(m_Close);
    const std::function<void()> closed = std::move(m_Closed);
    if (close)
        close(); // ends it
    end();
    if (closed)
        closed();
}

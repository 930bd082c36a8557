// UXQuestionOver: the end of a question the daemon no longer asks, in its
// window. The window takes a close meanwhile (its close button, Escape) and
// otherwise closes on its own after kDelay on the scheduler's clock; either
// way close runs once (it hides the window) and then closed.
//
//   m_Over.begin(*m_Window, [this] { dismiss(); }, std::move(closed));
//   ... m_Over.end();   // another question, or a dismissal: no call
//
// Main thread only.
#pragma once

#include "base/KRSignal.h"

#include <QPointer>
#include <functional>
#include <memory>

class KRTimer;
class UXQuestionWindow;

class UXQuestionOver
{
public:
    // How long a question no longer asked stays on screen, in seconds.
    static constexpr double kDelay = 5.0;

    UXQuestionOver() = default;
    ~UXQuestionOver();
    UXQuestionOver(const UXQuestionOver &) = delete;
    UXQuestionOver &operator=(const UXQuestionOver &) = delete;

    void begin(UXQuestionWindow &window, std::function<void()> close, std::function<void()> closed);
    // Ends it without a call.
    void end();
    bool isOver() const { return m_Over; }

private:
    void finish();

    bool m_Over = false;
    std::function<void()> m_Close;
    std::function<void()> m_Closed;
    std::shared_ptr<KRTimer> m_Timer;
    KRSubscriptions m_CloseSlot;
};

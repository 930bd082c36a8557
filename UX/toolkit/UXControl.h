// UXControl: a view that sends an action when the user works it (a button,
// a switch, a link label). Target and action are one callback.
//
//   auto *button = new UXButton(QRectF(20, 20, 120, 32));
//   button->setTarget(this, &UXScanPage::startScan);      // QObject target: guarded
//   button->setAction(KR::whileAlive(this, [](const auto &self, UXControl &sender) { ... })); // or any callback
//
//   // In the control, when a click completes:
//   sendAction();
//
// A target given with setTarget() is held weakly (a QObject through
// QPointer, a shared object through weak_ptr): once it is gone the action
// does nothing. A control's enabled state is its own flag (isEnabled /
// setEnabled): Qt's widget enabling is never used, so a disabled control
// still gets hover and decides itself what to ignore. Likewise font() and
// setFont() are the control's own font, not the widget's.
#pragma once

#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXView.h"

#include <QFont>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <type_traits>

class UXControl : public UXView
{
public:
    using Action = std::function<void(UXControl &sender)>;

    explicit UXControl(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    void setAction(Action action);
    template <class T>
    void setTarget(T *target, void (T::*method)(UXControl &sender));
    template <class T>
    void setTarget(T *target, void (T::*method)());
    template <class T>
    void setTarget(const std::shared_ptr<T> &target, void (T::*method)(UXControl &sender));
    template <class T>
    void setTarget(const std::shared_ptr<T> &target, void (T::*method)());
    bool hasAction() const { return static_cast<bool>(m_Action); }
    // The QObject given to setTarget, while it lives (null for other targets).
    QObject *target() const { return m_Target; }
    // Calls the action now; false when there is none.
    bool sendAction();

    bool isEnabled() const { return m_Enabled; }
    // Stores the flag and redraws when it changes; a control that is
    // disabled gives up keyboard focus.
    virtual void setEnabled(bool enabled);

    UXTextAlignment alignment() const { return m_Alignment; }
    virtual void setAlignment(UXTextAlignment alignment);
    QFont font() const { return m_Font; }
    virtual void setFont(const QFont &font);

    // Ends editing in progress, dropping the edit (text controls override).
    virtual void abortEditing() {}
    // Resizes the control to fit its content, keeping its origin (controls
    // with content override; the default keeps the frame).
    virtual void sizeToFit() {}
    // Ends editing, mirrors the subviews, then the alignment.
    void invertLayout() override;

private:
    Action m_Action;
    QPointer<QObject> m_Target;
    bool m_Enabled = true;
    UXTextAlignment m_Alignment = UXTextAlignmentLeft;
    QFont m_Font;
};

template <class T>
void UXControl::setTarget(T *target, void (T::*method)(UXControl &sender))
{
    static_assert(std::is_base_of_v<QObject, T>, "a raw target must be a QObject; pass a shared_ptr otherwise");
    setAction(KR::whileAlive(QPointer<T>(target), method));
    m_Target = target;
}

template <class T>
void UXControl::setTarget(T *target, void (T::*method)())
{
    static_assert(std::is_base_of_v<QObject, T>, "a raw target must be a QObject; pass a shared_ptr otherwise");
    setAction(KR::whileAlive(QPointer<T>(target), [method](T *self, UXControl &) { (self->*method)(); }));
    m_Target = target;
}

template <class T>
void UXControl::setTarget(const std::shared_ptr<T> &target, void (T::*method)(UXControl &sender))
{
    std::weak_ptr<T> weak = target;
    setAction(KR::whileAlive(weak, [method](const auto &strong, UXControl &sender) {
        (strong.get()->*method)(sender);
    }));
}

template <class T>
void UXControl::setTarget(const std::shared_ptr<T> &target, void (T::*method)())
{
    std::weak_ptr<T> weak = target;
    setAction(KR::whileAlive(weak, [method](const auto &strong, UXControl &) {
        (strong.get()->*method)();
    }));
}

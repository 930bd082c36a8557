/*
 * Puts a QLineEdit inside a toolkit control and turns its signals into begin, change and end calls
 * to a delegate. Editing begins with the first change the user makes, not with focus, and ends
 * when the line edit reports it finished. The value stored at the last set or finished edit is
 * what an abort brings back. Return sends the control's action.
 */
#include "UX/toolkit/UXTextField.h"

#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

UXTextFieldDelegate::~UXTextFieldDelegate() = default;
// Empty bodies let a delegate override just the calls it wants.
void UXTextFieldDelegate::textFieldDidBeginEditing(UXTextField &) {}
void UXTextFieldDelegate::textFieldDidChanged(UXTextField &) {}
void UXTextFieldDelegate::textFieldDidEndEditing(UXTextField &) {}

UXTextField::UXTextField(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent)
    , m_LineEdit(new QLineEdit(this))
{
    // Focus given to the control goes on to the line edit, where the typing happens.
    setFocusProxy(m_LineEdit);
    QPalette palette = m_LineEdit->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, UX::velkaPreferencesControlDisabledTitleColor());
    m_LineEdit->setPalette(palette);
    // textEdited comes only from the user's changes, not from setText(), so setting the value in
    // code doesn't notify the delegate.
    QObject::connect(m_LineEdit, &QLineEdit::textEdited, this, [this] { edited(); });
    QObject::connect(m_LineEdit, &QLineEdit::editingFinished, this, [this] { finished(); });
    // With a validator set, Qt holds this signal back until the text is acceptable, and so the
    // action too.
    QObject::connect(m_LineEdit, &QLineEdit::returnPressed, this, [this] { sendAction(); });
    UXControl::setFont(UX::systemFontOfSize(13));
    m_LineEdit->setFont(font());
    setAlignment(alignment());
    UXTextField::layout();
}

QString UXTextField::stringValue() const
{
    return m_LineEdit->text();
}

void UXTextField::setStringValue(const QString &value)
{
    m_LineEdit->setText(value);
    // Also while the user is editing: a later abort returns to this value.
    m_ValueAtBegin = value;
}

QString UXTextField::placeholderString() const
{
    return m_LineEdit->placeholderText();
}

void UXTextField::setPlaceholderString(const QString &placeholder)
{
    m_LineEdit->setPlaceholderText(placeholder);
}

void UXTextField::setFormatter(QValidator *formatter)
{
    // The field owns its formatter through the parent link. An old one is deleted only if still
    // parented here, and setting the same one again keeps it; null removes the validator.
    if (QValidator *old = this->formatter(); old && old != formatter && old->parent() == this)
        delete old;
    if (formatter)
        formatter->setParent(this);
    m_LineEdit->setValidator(formatter);
}

QValidator *UXTextField::formatter() const
{
    return const_cast<QValidator *>(m_LineEdit->validator());
}

bool UXTextField::isEditable() const
{
    return !m_LineEdit->isReadOnly();
}

void UXTextField::setEditable(bool editable)
{
    m_LineEdit->setReadOnly(!editable);
}

void UXTextField::setFont(const QFont &font)
{
    UXControl::setFont(font);
    m_LineEdit->setFont(font);
}

void UXTextField::setAlignment(UXTextAlignment alignment)
{
    UXControl::setAlignment(alignment);
    m_LineEdit->setAlignment(UX::qtAlignment(alignment) | Qt::AlignVCenter);
}

void UXTextField::setEnabled(bool enabled)
{
    UXControl::setEnabled(enabled);
    m_LineEdit->setEnabled(enabled);
}

void UXTextField::abortEditing()
{
    if (!m_Editing)
        return;
    // Cleared before the focus goes, because losing focus makes the line edit report the end of
    // editing; finished() then returns at once and the delegate hears no end.
    m_Editing = false;
    m_LineEdit->setText(m_ValueAtBegin);
    m_LineEdit->clearFocus();
}

void UXTextField::layout()
{
    // Typing and the cursor keys follow the interface's direction.
    m_LineEdit->setLayoutDirection(UX::uiLayoutDirectionRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    m_LineEdit->setGeometry(widgetRectForRect(editorRect()));
}

void UXTextField::textDidBeginEditing()
{
    if (m_Delegate)
        m_Delegate->textFieldDidBeginEditing(*this);
}

void UXTextField::textDidChange()
{
    if (m_Delegate)
        m_Delegate->textFieldDidChanged(*this);
}

void UXTextField::textDidEndEditing()
{
    if (m_Delegate)
        m_Delegate->textFieldDidEndEditing(*this);
}

void UXTextField::edited()
{
    QPointer<UXTextField> guard(this);
    if (!m_Editing) {
        m_Editing = true;
        textDidBeginEditing();
        // The begin call may delete the field. On the first change the delegate gets begin, then
        // change; on later ones only change.
        if (!guard)
            return;
    }
    textDidChange();
}

void UXTextField::finished()
{
    // Leaving a field without typing also gets here, and ends nothing.
    if (!m_Editing)
        return;
    m_Editing = false;
    // Set to "10" and edited to "12", the field now keeps "12"; typing "15" and aborting returns
    // to "12".
    m_ValueAtBegin = m_LineEdit->text();
    textDidEndEditing();
}

UXSecureTextField::UXSecureTextField(const QRectF &frame, QWidget *parent)
    : UXTextField(frame, parent)
{
    // Only the display is masked; stringValue() still returns the typed text.
    lineEdit()->setEchoMode(QLineEdit::Password);
}

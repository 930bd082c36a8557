// UXTextField and UXSecureTextField: text fields that tell their delegate
// when editing begins, after every change the user makes, and when editing
// ends. The editing itself is a QLineEdit the field owns and places over its
// bounds.
//
//   auto *host = new UXTextField(QRectF(120, 40, 200, 22));
//   host->setPlaceholderString(UX::localizedString("Server address"));
//   host->setDelegate(this);                      // a UXTextFieldDelegate, not owned
//   host->setFormatter(new UXNumberFormatter);    // optional: vets every edit (owned)
//   sheet->addSubview(host);
//
// Editing begins with the user's first change after the field took the
// keyboard focus; it ends at Return or when the focus leaves after a change.
// setStringValue() reports nothing. Return also sends the action. A secure
// field shows bullets and behaves alike. Main thread.
#pragma once

#include "UX/toolkit/UXControl.h"

#include <QString>

class QLineEdit;
class QValidator;
class UXTextField;

// Every method is optional (the defaults do nothing).
class UXTextFieldDelegate
{
public:
    virtual ~UXTextFieldDelegate();
    virtual void textFieldDidBeginEditing(UXTextField &textField);
    virtual void textFieldDidChanged(UXTextField &textField);
    virtual void textFieldDidEndEditing(UXTextField &textField);
};

class UXTextField : public UXControl
{
public:
    explicit UXTextField(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    QString stringValue() const;
    void setStringValue(const QString &value);
    QString placeholderString() const;
    void setPlaceholderString(const QString &placeholder);

    UXTextFieldDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXTextFieldDelegate *delegate) { m_Delegate = delegate; }
    // Vets each edit; the field owns it.
    void setFormatter(QValidator *formatter);
    QValidator *formatter() const;

    bool isEditable() const;
    void setEditable(bool editable);
    bool isEditing() const { return m_Editing; }

    // The system font at 13 points unless set.
    void setFont(const QFont &font) override;
    void setAlignment(UXTextAlignment alignment) override;
    void setEnabled(bool enabled) override;
    // Drops the edit in progress: the value it began with comes back.
    void abortEditing() override;

    QLineEdit *lineEdit() const { return m_LineEdit; }

protected:
    void layout() override;
    // Where the line edit lies (the bounds).
    virtual QRectF editorRect() const { return bounds(); }

    // Called after the line edit's own work; they tell the delegate.
    virtual void textDidBeginEditing();
    virtual void textDidChange();
    virtual void textDidEndEditing();

private:
    void edited();
    void finished();

    QLineEdit *m_LineEdit;
    UXTextFieldDelegate *m_Delegate = nullptr;
    bool m_Editing = false;
    // The value set or last edited: what abortEditing() gives back.
    QString m_ValueAtBegin;
};

class UXSecureTextField : public UXTextField
{
public:
    explicit UXSecureTextField(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
};

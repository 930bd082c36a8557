// Small makers of the controls the preferences pages and sheets share, in
// their look: labels in the pages' title colour and check boxes with a
// 13-point title.
//
//   view.addSubview(UX::makePreferencesLabel(QRectF(20, 120, 200, 22), UX::localizedString("Check for updates:")));
//   m_UseProxy = UX::makePreferencesCheckBox(QRectF(20, 80, 300, 18), UX::localizedString("Use proxy server"));
//
// Frames are left to right; the page mirrors itself once. Main thread.
#pragma once

#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXControl.h"

#include <QList>
#include <QPointer>

#include <QRectF>
#include <QString>

#include <optional>

#include "UX/buttons/UXButton.h"

class QObject;
class QValidator;
class UXCheckBox;
class UXExclusionsModel;
class UXLabel;
class UXTableView;
class UXTextField;
class UXView;
class QUrl;

// A table of an exclusion list with its add and remove buttons below it.
struct UXPreferencesListControls
{
    UXTableView *table = nullptr;
    UXPushButton *addButton = nullptr;
    UXPushButton *removeButton = nullptr;
};

// The switch between a page's views: a row of push buttons, the selected
// one green. A click on another one selects it and sends the action.
class UXPreferencesTabSwitch : public UXControl
{
public:
    explicit UXPreferencesTabSwitch(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    void addItemWithTag(long tag, const QString &title);
    // Shows the tag as selected; sends nothing.
    void selectItemWithTag(long tag);
    long selectedTag() const { return m_SelectedTag; }
    UXPushButton *itemForTag(long tag) const;
    QSizeF intrinsicContentSize() const;

protected:
    void layout() override;

private:
    struct Item
    {
        long tag;
        QPointer<UXPushButton> button;
    };
    void clicked(long tag);
    void update();

    QList<Item> m_Items;
    long m_SelectedTag = -1;
};

namespace UX {

// A one-line label, 13 points, velkaPreferencesControlTitleColor.
UXLabel *makePreferencesLabel(const QRectF &frame, const QString &title,
                              UXTextAlignment alignment = UXTextAlignmentLeft);
// A check box with its title.
UXCheckBox *makePreferencesCheckBox(const QRectF &frame, const QString &title);
// The formatter of a field of whole numbers from bottom to top, written as
// wholeNumberText writes them (its group separators may be typed or left
// out, spaces for a space separator); a decimal part (the locale's
// separator, or a point where that is no group separator) is rounded to
// the nearest whole number: "12.5" is 13, never 125. A value past either end
// may be typed and becomes that end once the field is left or Return is
// pressed, so that the field then shows the value kept; letters are refused.
QValidator *makeRangeFormatter(int bottom, int top, QObject *parent);
// A whole number as the fields and their range lines show it: grouped as
// the number formats of the user's locale group it.
QString wholeNumberText(int value);
// "From 1 to 3,600 seconds": a time-out field's range line.
QString secondsRangeText(int bottom, int top);
// The number a field's text stands for, rounded to a whole one; nothing for
// text that is no number.
std::optional<qint64> wholeNumberOfText(const QString &text);
// Once editing ends: the field shows the value kept (set only when it
// shows something else).
void showKeptValue(UXTextField &field, int kept);
// The table over the model (frame: table and buttons together, the buttons
// 24 points high along its bottom), added to parent. add() and remove() of
// the model are the buttons' actions; a typed row starts editing.
UXPreferencesListControls makePreferencesList(UXView &parent, const QRectF &frame, UXExclusionsModel &model);

// A web address the web monitor's lists take: the text in lower case, when
// it forms a URL whose scheme is http, https or none; nothing otherwise.
std::optional<QString> webAddressForText(const QString &text);
// The same for a chosen or dropped URL: file URLs are refused.
std::optional<QString> webAddressForURL(const QUrl &url);

} // namespace UX

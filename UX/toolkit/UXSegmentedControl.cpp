/*
 * Wraps a segmented cell in a control and turns clicks and keys into selection changes. Labels and
 * the selected index live in the cell and the tags here; setSegmentCount() keeps both lists the
 * same length. Setting the selection from code only redraws, while the mouse and keyboard paths
 * also send the action, after the selection is stored so that the receiver reads the new one.
 */
#include "UX/toolkit/UXSegmentedControl.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXFocusRing.h"

#include <algorithm>

UXSegmentedControl::UXSegmentedControl(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent)
{
    setFocusPolicy(Qt::TabFocus);
}

void UXSegmentedControl::setSegmentCount(int count)
{
    count = std::max(0, count);
    QStringList labels = m_Cell.labels();
    while (labels.size() < count)
        labels.append(QString());
    labels = labels.mid(0, count);
    m_Cell.setLabels(labels);
    while (m_Tags.size() < count)
        m_Tags.append(0);
    m_Tags = m_Tags.mid(0, count);
    // Shrinking from 3 to 2 with segment 2 selected leaves no selection rather than moving it to a
    // neighbour.
    if (m_Cell.selectedSegment() >= count)
        m_Cell.setSelectedSegment(-1);
    setNeedsDisplay();
}

QString UXSegmentedControl::labelForSegment(int segment) const
{
    // value() gives an empty string for an index out of range.
    return m_Cell.labels().value(segment);
}

void UXSegmentedControl::setLabel(const QString &label, int segment)
{
    QStringList labels = m_Cell.labels();
    if (segment < 0 || segment >= labels.size())
        return;
    labels[segment] = label;
    m_Cell.setLabels(labels);
    setNeedsDisplay();
}

int UXSegmentedControl::tagForSegment(int segment) const
{
    return m_Tags.value(segment, 0);
}

void UXSegmentedControl::setTag(int tag, int segment)
{
    if (segment >= 0 && segment < m_Tags.size())
        m_Tags[segment] = tag;
}

void UXSegmentedControl::setSelectedSegment(int segment)
{
    // An index out of range clears the selection instead of being ignored.
    m_Cell.setSelectedSegment(segment >= 0 && segment < segmentCount() ? segment : -1);
    setNeedsDisplay();
}

bool UXSegmentedControl::selectSegmentWithTag(int tag)
{
    // Tag 0 also finds segments whose tag was never set. Without a match the selection stays as it
    // is.
    const qsizetype segment = m_Tags.indexOf(tag);
    if (segment < 0)
        return false;
    setSelectedSegment(int(segment));
    return true;
}

void UXSegmentedControl::drawRect(QPainter &painter, const QRectF &)
{
    m_Cell.draw(painter, bounds(), *this);
    // The radius of 4 equals the cell's cornerRadius, so the two have to change together.
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(bounds(), 4), bounds());
}

void UXSegmentedControl::keyDown(const UXEvent &event)
{
    const int count = segmentCount();
    if (!isEnabled() || count == 0 || event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        UXControl::keyDown(event);
        return;
    }
    const int selected = selectedSegment();
    // Segments run left to right, or right to left in a mirrored interface.
    const int rightward = UX::uiLayoutDirectionRightToLeft() ? -1 : 1;
    switch (event.keyCode()) {
    case Qt::Key_Left:
        // The clamp stops at the ends: in left to right, Right on the last of 3 gives clamp(3, 0,
        // 2) = 2, which is already selected and sends nothing. Mirrored, Left adds 1 instead of
        // taking it away.
        selectFromKeyboard(selected < 0 ? 0 : std::clamp(selected - rightward, 0, count - 1));
        return;
    case Qt::Key_Right:
        selectFromKeyboard(selected < 0 ? 0 : std::clamp(selected + rightward, 0, count - 1));
        return;
    default:
        break;
    }
    if (event.characters() == QStringLiteral(" ")) {
        // With no selection, (-1 + 1) % count is 0, so the first segment is taken.
        selectFromKeyboard((selected + 1) % count);
        return;
    }
    UXControl::keyDown(event);
}

void UXSegmentedControl::selectFromKeyboard(int segment)
{
    if (segment == selectedSegment())
        return;
    setSelectedSegment(segment);
    sendAction(); // may end this control: nothing after it
}

void UXSegmentedControl::mouseDown(const UXEvent &event)
{
    if (!isEnabled())
        return;
    const int segment = m_Cell.segmentAtPoint(event.locationInView(this), bounds());
    if (segment < 0 || (segment == selectedSegment() && !m_SendsActionOnReselect))
        return;
    setSelectedSegment(segment);
    sendAction(); // may end this control: nothing after it
}

#include "UX/toolkit/UXSegmentedControl.h"

UXSegmentedControl::UXSegmentedControl(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent)
{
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
    if (m_Cell.selectedSegment() >= count)
        m_Cell.setSelectedSegment(-1);
    setNeedsDisplay();
}

QString UXSegmentedControl::labelForSegment(int segment) const
{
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
    m_Cell.setSelectedSegment(segment >= 0 && segment < segmentCount() ? segment : -1);
    setNeedsDisplay();
}

bool UXSegmentedControl::selectSegmentWithTag(int tag)
{
    const qsizetype segment = m_Tags.indexOf(tag);
    if (segment < 0)
        return false;
    setSelectedSegment(int(segment));
    return true;
}

void UXSegmentedControl::drawRect(QPainter &painter, const QRectF &)
{
    m_Cell.draw(painter, bounds(), *this);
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

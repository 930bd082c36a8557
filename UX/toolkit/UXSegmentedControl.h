// UXSegmentedControl: segments side by side (UXSegmentedCell's look), one of
// them selected; a click on another segment selects it and sends the
// action. Each segment has a label and a tag. From the keyboard (Tab
// reaches it) the arrow keys select the segment on their side and the space
// key the next one (after the last, the first), each sending the action.
//
//   auto *caption = new UXSegmentedControl(QRectF(20, 8, 300, 24));
//   caption->setSegmentCount(2);
//   caption->setLabel(UX::localizedString("Threats"), 0);
//   caption->setTag(1, 0);
//   caption->setTarget(this, &UXThreatPanel::pageChanged);
//   caption->selectSegmentWithTag(1);
//
// Main thread.
#pragma once

#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXSegmentedCell.h"

#include <QList>

class UXSegmentedControl : public UXControl
{
public:
    explicit UXSegmentedControl(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    bool isFlipped() const override { return true; }

    int segmentCount() const { return m_Cell.segmentCount(); }
    // New segments have empty labels and tag 0; a selection beyond the
    // count is dropped.
    void setSegmentCount(int count);
    QString labelForSegment(int segment) const;
    void setLabel(const QString &label, int segment);
    int tagForSegment(int segment) const;
    void setTag(int tag, int segment);
    // -1: none.
    int selectedSegment() const { return m_Cell.selectedSegment(); }
    void setSelectedSegment(int segment);
    // The first segment with the tag; false when there is none.
    bool selectSegmentWithTag(int tag);

    const UXSegmentedCell &cell() const { return m_Cell; }
    // A click on the selected segment sends the action again (off at first).
    void setSendsActionOnReselect(bool sends) { m_SendsActionOnReselect = sends; }

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;

private:
    void selectFromKeyboard(int segment);

    UXSegmentedCell m_Cell;
    QList<int> m_Tags;
    bool m_SendsActionOnReselect = false;
};

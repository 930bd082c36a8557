// UXExpandableBox: a 30-point header with a disclosure triangle and a title,
// above one hosted view that is shown (expanded) or hidden (collapsed) with
// the expand and collapse transitions. The box keeps its own frame: its
// delegate resizes it (minHeightForExpanded()) and moves what lies below.
//
//   auto *box = new UXExpandableBox(QRectF(0, 0, 400, 130));
//   box->setTitle(UX::localizedString("Viruses"));
//   box->setView(actionsView);                    // the box owns it
//   box->setDelegate(this);                       // not owned
//
// A click on the triangle toggles it and, on a later turn, calls
// setExpanded() with its new state; a click on the title does the same.
// The delegate hears before and after every setExpanded(), also when the
// state does not change. The box starts expanded and enabled. In a
// right-to-left layout the triangle sits at the right edge and the title
// to its left. Main thread only.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QFont>
#include <QPointer>
#include <QString>

class UXControl;
class UXDisclosureTriangle;
class UXExpandableBox;
class UXExpandableBoxTitle;

class UXExpandableBoxDelegate
{
public:
    virtual ~UXExpandableBoxDelegate();
    virtual void expandableBoxWillChangeExpanded(UXExpandableBox &box) = 0;
    virtual void expandableBoxDidChangeExpanded(UXExpandableBox &box) = 0;
};

class UXExpandableBox : public UXView
{
public:
    static constexpr double kHeaderHeight = 30;

    explicit UXExpandableBox(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXExpandableBox() override;

    UXView *view() const { return m_View; }
    // Hosts the view (hidden while collapsed); a view hosted before is deleted.
    void setView(UXView *view);
    QString title() const;
    void setTitle(const QString &title);
    double expandButtonOffset() const { return m_ButtonOffset; }
    void setExpandButtonOffset(double offset);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled);
    UXExpandableBoxDelegate *delegate() const { return m_Delegate; }
    // Not owned: clear it before the delegate goes away.
    void setDelegate(UXExpandableBoxDelegate *delegate) { m_Delegate = delegate; }

    // The header, plus the hosted view's height when expanded.
    double minHeightForExpanded(bool expanded) const;

    UXDisclosureTriangle *disclosureButton() const { return m_Button; }
    UXControl *titleLabel() const;

    void setFrame(const QRectF &frame) override;
    void invertLayout() override;

    // The header's layout in bounds B: triangle, title and hosted view.
    struct Layout
    {
        QRectF button;
        QRectF label;
        QRectF view;
    };
    static Layout layoutForBounds(const QRectF &bounds, double buttonOffset, const QSizeF &buttonSize,
                                  double labelWidth, double viewHeight, bool rightToLeft);
    static double _headerHeight() { return kHeaderHeight; }
    QRectF _buttonRect() const;
    QRectF _labelRect() const;
    QRectF _viewRect() const;

private:
    Layout currentLayout() const;
    void _rearrange();
    void _buttonClicked();
    void _labelClicked();

    double m_ButtonOffset = 0;
    UXDisclosureTriangle *m_Button = nullptr;
    UXExpandableBoxTitle *m_Label = nullptr;
    QPointer<UXView> m_View;
    bool m_Enabled = true;
    UXExpandableBoxDelegate *m_Delegate = nullptr;
};

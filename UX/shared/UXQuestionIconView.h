// UXQuestionIconView: a picture scaled to fill the view (the question
// windows' program icon and product mark). Main thread.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QImage>

class UXQuestionIconView : public UXView
{
public:
    using UXView::UXView;
    const QImage &image() const { return m_Image; }
    void setImage(const QImage &image);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QImage m_Image;
};

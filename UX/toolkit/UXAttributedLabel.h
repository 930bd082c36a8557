// UXAttributedLabel: a label for attributed text whose links open when
// clicked. Text with link markup comes from UX::attributedStringWithPreprocessedURLs.
//
//   auto *note = new UXAttributedLabel(QRectF(20, 10, 300, 40));
//   note->setTitle(UX::attributedStringWithPreprocessedURLs(UX::localizedString(
//       "See {$LINK URL='https://example.org/help'$}the help{$LINK END$}.")));
//   note->setAction([](UXControl &) { ... });      // optional: every click
//
// The view is flipped; the text spans the bounds' width, centred vertically
// one point above the middle. The link under the pointer is the current
// holder: it is underlined and the pointing-hand cursor shows. A click
// sends the action (on a link or not); pressing on a link and releasing on
// it opens it (UXWorkspace::openURL), releasing elsewhere opens nothing.
// Rebuilding the text, hiding the label or deleting it drops the current
// holder, and with it the cursor it pushed. Main thread.
#pragma once

#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/UXAttributedTitleLinks.h"
#include "UX/toolkit/UXControl.h"

#include <memory>

class UXAttributedLabel : public UXControl
{
public:
    using Holder = UXAttributedTitleLinks::Holder;

    explicit UXAttributedLabel(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXAttributedLabel() override;

    bool isFlipped() const override { return true; }

    UXAttributedString title() const { return m_Links.title(); }
    void setTitle(const UXAttributedString &title);

    // As UXLabel's, with the attributed title.
    bool isContentFit() const;
    void sizeToFit() override;
    void sizeToFitForCurrentHeight();

    const Holder &currentHolder() const { return m_Links.currentHolder(); }
    // On a change the old holder's underline goes, the new one's comes.
    void setCurrentHolder(Holder holder);
    // The link under a point (the current holder when it is still there),
    // or null.
    Holder URLHolderFromPoint(const QPointF &point) const;

    QString accessibilityValue() const { return m_Links.title().string(); }
    QRectF titleRect() const;

    // The default area, with pointer moves.
    void updateTrackingAreas() override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseMoved(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void viewDidHide() override;
    void viewDidDisappear() override;

private:
    UXAttributedTitleLinks m_Links;
};

// The animation kit: a keyed view container halfway through a switch, for
// every kind of transition.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/text/UXLocalizedString.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"

#include <QObject>
#include <QPainter>

namespace {

// A page of a container: a coloured card with a badge and a title.
class SamplePage : public UXView
{
public:
    // Colour and title are the only differences between the two pages, which is enough to tell in
    // a still picture which page is leaving and which is arriving.
    SamplePage(QColor color, QString title) : m_Color(std::move(color)), m_Title(std::move(title)) {}

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        const QRectF b = bounds();
        UXFillRoundedRect(painter, UX::velkaPopoverControlColor(), b, 8);
        UXFillRoundedRect(painter, m_Color, QRectF(0, b.height() - 36, b.width(), 36), 8);
        // Squares off the strip's rounded corners where it meets the card. In a page 120 high the
        // strip spans 84 to 120 and this covers 84 to 96; 12 is more than the radius of 8, so both
        // curves are filled.
        UXFillRect(painter, m_Color, QRectF(0, b.height() - 36, b.width(), 12));
        const QRectF badge = invertLayoutRectIfDirectionIsRightToLeft(QRectF(14, 14, 44, 44));
        UX::fillPath(painter, UX::bezierPathWithOvalRect(badge), m_Color);
        const QRectF title = invertLayoutRectIfDirectionIsRightToLeft(QRectF(14, b.height() - 36, b.width() - 28, 36));
        // The alignment is inverted apart from the rect: moving the rect alone would not change
        // which side of it the text keeps to.
        const UXTextAlignment alignment = UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft);
        UX::drawString(painter, m_Title, title, UX::velkaPopoverHeaderFont(), UX::velkaDefaultButtonTitleColor(),
                       UX::qtAlignment(alignment) | Qt::AlignVCenter);
        // Starts 12 past the badge, which ends at 14 + 44 = 58, and stops 20 short of the far
        // edge: in a page 220 wide it runs from 70 to 200.
        const QRectF line = invertLayoutRectIfDirectionIsRightToLeft(QRectF(70, 22, b.width() - 90, 28));
        UX::drawString(painter, UX::localizedString("Connected"), line, UX::velkaPopoverLabelFont(),
                       UX::velkaPopoverTitleColor(), UX::qtAlignment(alignment) | Qt::AlignVCenter);
    }

private:
    QColor m_Color;
    QString m_Title;
};

class Backdrop : public UXView
{
protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, UX::velkaWindowBackgroundColor(), bounds());
    }
};

// Keeps a transition paused midway for as long as the picture's window lives.
class TransitionHolder : public QObject
{
public:
    // The QObject parent owns the holder and deletes it, so the transition goes when the parent
    // does.
    TransitionHolder(QObject *parent, std::unique_ptr<UXViewTransition> transition)
        : QObject(parent), m_Transition(std::move(transition))
    {
    }

private:
    std::unique_ptr<UXViewTransition> m_Transition;
};

// Ties a state's name to the transition it shows. The name becomes part of a file name, so it has
// to satisfy render()'s check for plain names.
struct Kind
{
    const char *state;
    UXViewAnimation kind;
};

// The single source for this entry: the registrar builds the state list from it and make() looks
// the kind up in it, so a new row is enough to add a picture.
const Kind kKinds[] = {
    {"fade-in", UXViewAnimationFadeIn},
    {"fade-out", UXViewAnimationFadeOut},
    {"cross-fade", UXViewAnimationCrossFade},
    {"flip", UXViewAnimationFlip},
    {"slide-right", UXViewAnimationSlideRight},
    {"slide-left", UXViewAnimationSlideLeft},
    {"grow-and-fade", UXViewAnimationGrowAndFade},
    {"shrink-and-fade", UXViewAnimationShrinkAndFade},
    {"collapse", UXViewAnimationCollapse},
    {"expand", UXViewAnimationExpand},
    {"fly-out", UXViewAnimationFlyOut},
};

} // namespace

UX_GALLERY_AREA(animations)
{
    QStringList states;
    for (const Kind &kind : kKinds)
        states << QString::fromLatin1(kind.state);

    gallery.add({QStringLiteral("multi-view-switch"), QStringLiteral("UXMultiView halfway through a switch"),
                 QSizeF(280, 180), states, [](UXGalleryContext &context) -> std::unique_ptr<QWidget> {
                     // Stays in force only if no row matches; the states come from the same table,
                     // so each state the gallery passes finds its row.
                     UXViewAnimation kind = UXViewAnimationNone;
                     for (const Kind &k : kKinds) {
                         if (context.state == QLatin1String(k.state))
                             kind = k.kind;
                     }
                     auto window = std::make_unique<UXBaseWindow>(QRectF(0, 0, 280, 180), UXWindowStyleMaskBorderless);
                     window->setContentView(new Backdrop);
                     // Leaves a margin of 30 on each side of the 280 × 180 window, so the backdrop
                     // shows around the pages.
                     auto *pages = new UXMultiView(QRectF(30, 30, 220, 120));
                     window->contentView()->addSubview(pages);
                     pages->setView(new SamplePage(UX::velkaPopoverWindowBackgroundColor(),
                                                   UX::localizedString("Scanner")),
                                    QStringLiteral("status"));
                     pages->setView(new SamplePage(UX::velkaRedButtonBackgroundColor(),
                                                   UX::localizedString("Updater")),
                                    QStringLiteral("update"));
                     // Kind 11 flies into the top-right corner of the window.
                     UX::setAnimationAttribute(*pages, UXAnimationAttributeFlyOutPointKey, QPointF(250, 160));

                     auto transition = std::make_unique<UXViewTransition>(*pages, pages->visibleRect(), kind);
                     // The switch to "update" is handed over as a block for the transition to run.
                     // Both pages must have been set under their keys before this.
                     transition->begin([pages] { pages->setActiveViewKey(QStringLiteral("update")); });
                     transition->play();
                     // The clock moves only when told to, so sleeping for half the duration leaves
                     // the transition at its midpoint, the same in each run. play() has to come
                     // first, or there would be no running animation to advance.
                     context.clock.sleep(transition->duration() / 2);
                     // Not a leak: the window is its parent. The picture is drawn after this
                     // function returns, so a transition held only by the local variable would be
                     // gone by then.
                     new TransitionHolder(window.get(), std::move(transition));
                     return window;
                 }});
}

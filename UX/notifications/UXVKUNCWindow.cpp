/*
 * Draws one notification in a borderless window of the program's own and runs its life from
 * fade-in to close. The window view splits its width between the content (icon, title, text) and a
 * column of one or two buttons, and turns mouse events into an activation type. A click, the
 * timeout and discard() all meet in windowViewDidActivate(), which stores the type and starts the
 * fade-out; only when that has finished does fadeOutDidEnd() hide the window and tell its owner.
 * Coordinates grow upwards, so a rectangle's bottom() is its upper edge on screen.
 */
#include "UX/notifications/UXVKUNCWindow.h"

#include "KR/core/KRTimer.h"
#include "base/KRWhileAlive.h"
#include "UX/notifications/UXUserNotification.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSBundle+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/text/UXBundle.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

namespace {

// The look of the window, in one place.
struct Style
{
    QColor background = QColor(236, 236, 236);
    QColor line = QColor(207, 207, 207);
    QColor pressed = QColor(0, 0, 255);
    QColor title = Qt::black;
    QColor pressedTitle = Qt::white;
    QColor text = Qt::black;
    double iconInset = 8;
    double textX = 48 + 16;
    double textHeight = 48 - 6;
    double textGap = 2;
    double buttonTitleInset = 8;
};

const Style &look()
{
    static const Style style;
    return style;
}

// A quarter of the largest double stands for no limit and leaves room for sums that must not reach
// infinity.
constexpr double kUnlimited = std::numeric_limits<double>::max() / 4;

UXTextAttributes textAttributes(const QFont &font, const QColor &color, Qt::Alignment alignment,
                                UXLineBreakMode lineBreak = UXLineBreakByWordWrapping)
{
    UXParagraphStyle paragraph;
    paragraph.alignment = alignment;
    paragraph.lineBreakMode = lineBreak;
    return {{NSFontAttributeName, font},
            {NSForegroundColorAttributeName, color},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

Qt::Alignment naturalAlignment()
{
    // Left in a left-to-right layout, mirrored in a right-to-left one; asked at each call, so a
    // change of direction shows at the next drawing.
    return UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft));
}

UXTextAttributes titleAttributes()
{
    return textAttributes(UX::boldSystemFontOfSize(11), look().title, naturalAlignment());
}

UXTextAttributes informativeTextAttributes()
{
    return textAttributes(UX::systemFontOfSize(11), look().text, naturalAlignment());
}

// The text cut to maxLines lines of the width. A text of several lines keeps
// the start of each (as far as the lines allow): a line that does not fit
// in its share ends in "…", so a long first line (an address) never pushes
// the next one (the threat's name) out.
QString cutByLines(const QString &text, double width, int maxLines, const UXTextAttributes &attributes)
{
    // Empty lines are dropped first, so they use up none of maxLines.
    const QStringList paragraphs = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (paragraphs.size() <= 1)
        return UX::truncateStringByWidth(text, width, maxLines, attributes);
    const QFontMetricsF metrics(attributes.value(NSFontAttributeName).value<QFont>());
    // The layout keeps a padding on both sides of a line; eliding to the full width would give
    // lines that wrap again.
    const double lineWidth = std::max(0.0, width - 2 * UXDefaultLineFragmentPadding);
    QStringList lines;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // Nothing left for this paragraph: the last kept line gets a "…" to show that more
        // follows. With maxLines 2 and three short paragraphs, the second one ends so. There is a
        // last line to mark as long as maxLines is at least 1.
        const int remaining = maxLines - int(lines.size());
        if (remaining <= 0) {
            lines.last() = metrics.elidedText(lines.last() + QChar(0x2026), Qt::ElideRight, lineWidth);
            break;
        }
        const int later = int(paragraphs.size() - i - 1);
        // Keeps one line back for each later paragraph, but gives this one at least one. With
        // maxLines 2 and two paragraphs, the first may use max(1, 2 - 1) = 1 line, however long it
        // is.
        const int allowed = std::max(1, remaining - later);
        QStringList cut = UX::componentsSeparatedByWidth(paragraphs.at(i), width, attributes);
        if (cut.size() > allowed) {
            // The paragraph from where its last kept line starts, as written.
            const QString &paragraph = paragraphs.at(i);
            qsizetype start = 0;
            // Walks past the lines kept whole; searching from start finds a repeated line at its
            // own place and not at an earlier one. With allowed at 1 the loop does not run and
            // start stays 0.
            for (int kept = 0; kept < allowed - 1; ++kept)
                start = paragraph.indexOf(cut.at(kept), start) + cut.at(kept).size();
            const QString rest = paragraph.mid(start).trimmed();
            cut.resize(allowed);
            // Elides all that remains, not the cut line alone: that line already fits the width
            // and would get no "…".
            cut.last() = metrics.elidedText(rest, Qt::ElideRight, lineWidth);
        }
        lines += cut;
    }
    return lines.join(QLatin1Char('\n'));
}

QSizeF measured(const QString &text, const UXTextAttributes &attributes)
{
    // An empty text counts as no height at all, so it takes no room from the other one in the
    // layout. A text with content is measured without a width limit, so only the line breaks
    // already in it add lines.
    if (text.isEmpty())
        return QSizeF(0, 0);
    return UX::boundingRectWithSize(UXAttributedString(text, attributes), QSizeF(kUnlimited, kUnlimited)).size();
}

} // namespace

// ---- _UXVKUNCButton

_UXVKUNCButton::_UXVKUNCButton(int type, std::optional<QString> title) : m_Type(type), m_Title(std::move(title)) {}

QFont _UXVKUNCButton::font()
{
    return UX::boldSystemFontOfSize(12);
}

double _UXVKUNCButton::preferredWidth() const
{
    const double titleWidth = m_Title ? measured(*m_Title, textAttributes(font(), Qt::black, Qt::AlignHCenter)).width()
                                      : 0.0;
    // The 16 is buttonTitleInset (8) on each side, as drawInView() leaves it free. A title too
    // long for kMaxWidth is cut with an ellipsis when drawn.
    return std::max(kMinWidth, std::min(kMaxWidth, titleWidth + 16));
}

QRectF _UXVKUNCButton::frameForView(const UXView &view, double width, const _UXVKUNCButton &other) const
{
    const QRectF bounds = view.bounds();
    // Placed at the right edge over the full height; with both buttons visible each takes half,
    // the close button the lower one. Mirroring comes last, so the steps before it need to know
    // only the left-to-right case.
    QRectF frame(bounds.right() - width, bounds.y(), width, bounds.height());
    if (other.isVisible()) {
        frame.setHeight(bounds.height() / 2);
        if (m_Type == 1)
            frame.moveTop(bounds.y() + bounds.height() / 2); // the upper half (y grows upwards)
    }
    return view.invertLayoutRectIfDirectionIsRightToLeft(frame);
}

void _UXVKUNCButton::drawInView(QPainter &painter, const UXView &view, const QRectF &frame) const
{
    // Must come before *m_Title is read below, since a button may have no title.
    if (!isVisible())
        return;
    const Style &look = ::look();
    if (m_Pressed)
        UXFillRect(painter, look.pressed, frame.adjusted(1, 1, -1, -1));
    UX::drawText(painter, [&] {
        const QRectF inner = frame.adjusted(look.buttonTitleInset, 0, -look.buttonTitleInset, 0);
        const UXAttributedString title(*m_Title, textAttributes(font(), m_Pressed ? look.pressedTitle : look.title,
                                                                Qt::AlignHCenter, UXLineBreakByTruncatingTail));
        // The height of the title at the width it really gets, needed to centre it vertically in
        // the button.
        const double height = UX::boundingRectWithSize(title, QSizeF(inner.width(), kUnlimited)).height();
        QRectF titleRect(inner.x(), inner.y() + (inner.height() - height) / 2, inner.width(), height);
        titleRect.translate(0, 1); // raised by a point
        UX::drawInRect(title, &painter, titleRect);
    });
    // The edge facing the text, and the close button's top edge.
    Q_UNUSED(view);
    // The column lies right of the text, or left of it in a right-to-left layout, so the edge
    // facing the text changes sides. The half point keeps the line inside the frame.
    const double x = UX::uiLayoutDirectionRightToLeft() ? frame.right() - 0.5 : frame.left() + 0.5;
    UXDrawLine(painter, look.line, QPointF(x, frame.bottom()), QPointF(x, frame.top()));
    if (m_Type == 0) {
        const double y = frame.bottom() - 0.5; // the top edge: the larger y
        UXDrawLine(painter, look.line, QPointF(frame.left(), y), QPointF(frame.right(), y));
    }
}

// ---- UXVKUNCButtonView

UXVKUNCButtonView::UXVKUNCButtonView(const std::optional<QString> &closeTitle, const std::optional<QString> &otherTitle)
    : m_CloseButton(0, closeTitle ? *closeTitle : UX::localizedString(QStringLiteral("Close")))
    , m_OtherButton(1, otherTitle)
{
}

double UXVKUNCButtonView::preferredWidth() const
{
    // Both buttons share one width, the larger wish of the two, so that they form an even column.
    // The view takes the same value for drawing and for hit testing.
    const double close = m_CloseButton.isVisible() ? m_CloseButton.preferredWidth() : _UXVKUNCButton::kMinWidth;
    const double other = m_OtherButton.isVisible() ? m_OtherButton.preferredWidth() : _UXVKUNCButton::kMinWidth;
    return std::max(close, other);
}

QRectF UXVKUNCButtonView::closeFrame(const UXView &view, double width) const
{
    return m_CloseButton.frameForView(view, width, m_OtherButton);
}

QRectF UXVKUNCButtonView::otherFrame(const UXView &view, double width) const
{
    return m_OtherButton.frameForView(view, width, m_CloseButton);
}

_UXVKUNCButton *UXVKUNCButtonView::buttonAtPoint(const UXView &view, double width, const QPointF &point)
{
    // QRectF::contains() includes the edges, so a point exactly on the line between the two halves
    // belongs to the close button, which is asked first. The pointer returned is to a member and
    // lives no longer than this view.
    if (m_CloseButton.isVisible() && closeFrame(view, width).contains(point))
        return &m_CloseButton;
    if (m_OtherButton.isVisible() && otherFrame(view, width).contains(point))
        return &m_OtherButton;
    return nullptr;
}

void UXVKUNCButtonView::drawInView(QPainter &painter, const UXView &view, double width) const
{
    m_CloseButton.drawInView(painter, view, closeFrame(view, width));
    m_OtherButton.drawInView(painter, view, otherFrame(view, width));
}

// ---- UXVKUNCContentView

UXVKUNCContentView::UXVKUNCContentView(QString title, QString informativeText, std::optional<QString> imageName)
    : m_Title(std::move(title)), m_InformativeText(std::move(informativeText)), m_ImageName(std::move(imageName))
{
}

QImage UXVKUNCContentView::image() const
{
    if (m_ImageName) {
        // A name that gives no picture falls back to the program's icon, as no name does. The icon
        // comes back already flipped for the layout direction, so it is not flipped again here.
        const QImage named = UX::imageNamed(*m_ImageName);
        if (!named.isNull())
            return UX::flippedByXIfDirectionIsRightToLeft(named);
    }
    return applicationIcon();
}

QRectF UXVKUNCContentView::_imageRectForView(const UXView &view, double width)
{
    Q_UNUSED(width);
    const QRectF bounds = view.bounds();
    const QRectF rect(bounds.x() + look().iconInset, bounds.y() + (bounds.height() - kIconSize) / 2, kIconSize,
                      kIconSize);
    return view.invertLayoutRectIfDirectionIsRightToLeft(rect);
}

QRectF UXVKUNCContentView::_contentRectForView(const UXView &view, double width)
{
    const QRectF bounds = view.bounds();
    const double height = look().textHeight;
    // Starts at textX, right of the icon, and is as wide as what the icon and its margins leave of
    // the width without the button column. It is centred vertically as long as textHeight equals
    // kIconSize - 6.
    const QRectF rect(bounds.x() + look().textX, bounds.y() + (bounds.height() - kIconSize + 6) / 2,
                      width - kIconSize - 24, height);
    return view.invertLayoutRectIfDirectionIsRightToLeft(rect);
}

QString UXVKUNCContentView::_cutTitle(double width) const
{
    return m_Title.isEmpty() ? QString() : UX::truncateStringByWidth(m_Title, width, 2, titleAttributes());
}

QString UXVKUNCContentView::_cutInformativeText(double width) const
{
    return m_InformativeText.isEmpty() ? QString() : cutByLines(m_InformativeText, width, 2, informativeTextAttributes());
}

double UXVKUNCContentView::_titleHeight(const QString &cutTitle)
{
    return measured(cutTitle, titleAttributes()).height();
}

double UXVKUNCContentView::_informativeTextHeight(const QString &cutText)
{
    return measured(cutText, informativeTextAttributes()).height();
}

// If both texts fit, the title touches the top of rect and the text its bottom, with the spare
// room between them. For a height of 42 and t = i = 14, the title covers 28 to 42 and the text 0
// to 14.
QRectF UXVKUNCContentView::_titleRect(const QRectF &rect, double t, double i)
{
    const double gap = look().textGap;
    if (t + i + gap <= rect.height())
        return QRectF(rect.x(), rect.y() + rect.height() - t, rect.width(), t);
    // Too tall: d is negative and both texts run over rect about equally, raised by a point. With
    // t = i = 28 and a height of 42, d is -8, so the title covers 23 to 51 and the text -7 to 21,
    // still textGap apart.
    const double d = (rect.height() - t - i - gap) / 2;
    return QRectF(rect.x(), rect.y() + d + i + gap + 1, rect.width(), t);
}

QRectF UXVKUNCContentView::_informativeTextRect(const QRectF &rect, double t, double i)
{
    const double gap = look().textGap;
    if (t + i + gap <= rect.height())
        return QRectF(rect.x(), rect.y(), rect.width(), i);
    // Must stay the same formula as in _titleRect(), or the two texts would overlap or drift
    // apart.
    const double d = (rect.height() - t - i - gap) / 2;
    return QRectF(rect.x(), rect.y() + d + 1, rect.width(), i);
}

QImage UXVKUNCContentView::applicationIcon()
{
    QImage icon = UX::appIcon(UXBundle::mainBundle());
    if (icon.isNull())
        icon = UX::imageNamed(QStringLiteral("notification_app_icon"));
    return UX::flippedByXIfDirectionIsRightToLeft(icon);
}

void UXVKUNCContentView::drawInView(QPainter &painter, const UXView &view, double width) const
{
    UX::drawInRect(painter, image(), _imageRectForView(view, width), 1.0);
    const QRectF rect = _contentRectForView(view, width);
    // Cut first, then measured: the heights that place the texts must be those of the lines really
    // drawn.
    const QString title = _cutTitle(rect.width());
    const QString text = _cutInformativeText(rect.width());
    const double t = _titleHeight(title);
    const double i = _informativeTextHeight(text);
    UX::drawText(painter, [&] {
        if (!title.isEmpty())
            UX::drawInRect(UXAttributedString(title, titleAttributes()), &painter, _titleRect(rect, t, i));
        if (!text.isEmpty())
            UX::drawInRect(UXAttributedString(text, informativeTextAttributes()), &painter,
                           _informativeTextRect(rect, t, i));
    });
}

// ---- UXVKUNCWindowView

UXVKUNCWindowView::UXVKUNCWindowView(const QSizeF &size, const UXUserNotification &notification)
    : UXView(QRectF(QPointF(0, 0), size))
    , m_ContentView(notification.title(), notification.informativeText(), notification.imageName())
    , m_ButtonView(notification.closeButtonTitle(), notification.actionButtonTitle())
{
}

void UXVKUNCWindowView::drawRect(QPainter &painter, const QRectF &)
{
    const double buttons = buttonColumnWidth();
    UXFillRoundedRect(painter, look().background, bounds(), kCornerRadius);
    painter.save();
    QPainterPath clip;
    // A point smaller than the background, so the square corners of the buttons and a pressed fill
    // do not stick out over the rounded ones. save() and restore() keep the clip from reaching
    // later drawing.
    clip.addRoundedRect(bounds().adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
    m_ContentView.drawInView(painter, *this, bounds().width() - buttons);
    m_ButtonView.drawInView(painter, *this, buttons);
    painter.restore();
}

void UXVKUNCWindowView::mouseDown(const UXEvent &event)
{
    const double width = buttonColumnWidth();
    _UXVKUNCButton *button = m_ButtonView.buttonAtPoint(*this, width, event.locationInView(this));
    if (!button) {
        // A click on the body counts at the press, while a button waits for the release.
        activate(UXUserNotificationActivationTypeContentsClicked);
        return;
    }
    const QRectF frame = button->type() == 0 ? m_ButtonView.closeFrame(*this, width)
                                             : m_ButtonView.otherFrame(*this, width);
    button->setPressed(true);
    setNeedsDisplayInRect(frame);
    mouseTrackWithBlock([this, button, frame](const UXEvent &tracked, const QPointF &location) {
        // Leaving the button with the mouse held lifts it, and coming back presses it again; the
        // frame is redrawn only when this changes.
        const bool inside = frame.contains(location);
        if (inside != button->isPressed()) {
            button->setPressed(inside);
            setNeedsDisplayInRect(frame);
        }
        if (tracked.type() != UXEventTypeLeftMouseUp)
            return;
        // Read before the state is cleared, as it tells whether the mouse was let go inside.
        // activate() comes last, when nothing more is read from the button or the view.
        const bool released = button->isPressed();
        button->setPressed(false);
        setNeedsDisplayInRect(frame);
        if (!released)
            return; // pressed, but let go outside: nothing happens
        activate(button->type() == 0 ? UXUserNotificationActivationTypeNone
                                     : UXUserNotificationActivationTypeActionButtonClicked);
    });
}

void UXVKUNCWindowView::activate(UXUserNotificationActivationType type)
{
    if (m_DidActivate) {
        // Called through a copy: if the window goes, the member goes with it, and a function must
        // not be destroyed while it runs.
        const auto block = m_DidActivate; // may end the window
        block(type);
    }
}

// ---- UXVKUNCWindow

UXVKUNCWindow::UXVKUNCWindow(std::shared_ptr<UXUserNotification> notification)
    : UXBaseWindow(QRectF(0, 0, kWidth, kHeight), UXWindowStyleMaskBorderless | UXWindowStyleMaskUtilityWindow |
                                                      UXWindowStyleMaskNonactivatingPanel)
    , m_Notification(std::move(notification))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setBackgroundColor(Qt::transparent);
    setLevel(kLevel);
    applyWindowFlags();
    auto *view = new UXVKUNCWindowView(QSizeF(kWidth, kHeight), *m_Notification);
    // The block holds a bare this, so it is tied to m_Alive and does nothing once the window is
    // gone. The timer and animation blocks are guarded in the same way.
    view->setDidActivate(KR::whileAlive(m_Alive, [this](const auto &, UXUserNotificationActivationType type) {
        windowViewDidActivate(type);
    }));
    setContentView(view);
}

UXVKUNCWindow::~UXVKUNCWindow()
{
    if (m_Timer)
        m_Timer->invalidate();
    if (m_Animation)
        m_Animation->stop();
}

UXVKUNCWindowView *UXVKUNCWindow::windowView() const
{
    // The cast holds because the constructor sets a view of this type; setting another content
    // view would break it.
    return static_cast<UXVKUNCWindowView *>(contentView());
}

void UXVKUNCWindow::deliver()
{
    // Made transparent before it is ordered front, so it does not flash at full strength ahead of
    // the fade-in.
    setWindowOpacity(0);
    orderFront();
    fade(true);
    const std::weak_ptr<bool> alive = m_Alive;
    // Fires once. The time counts from here, so the fade-in is part of it.
    m_Timer = KRTimer::scheduledTimerWithTimeInterval(UXUserNotificationCenter::kTimeout, false,
                                                      KR::whileAlive(alive, [this](const auto &, KRTimer &) {
                                                          discard();
                                                      }));
}

void UXVKUNCWindow::discard()
{
    // Ends as the close button does, fade-out included, so the owner hears of it only after the
    // fade.
    windowViewDidActivate(UXUserNotificationActivationTypeNone);
}

void UXVKUNCWindow::windowViewDidActivate(UXUserNotificationActivationType type)
{
    // After the close nothing can change the outcome. Until then a further call is accepted, and
    // the type of the last one stands.
    if (m_Closed)
        return;
    if (m_Timer) {
        // Stopped first, or a timeout during the fade-out would replace the user's choice with
        // none.
        m_Timer->invalidate();
        m_Timer.reset();
    }
    m_ActivationType = type;
    m_Ending = true;
    fade(false);
}

void UXVKUNCWindow::fade(bool in)
{
    if (m_Animation) {
        m_Animation->stop();
        m_Animation.reset();
    }
    // Read after the old animation has stopped, so a fade that turns round goes on from the
    // present opacity without a jump.
    const double from = windowOpacity();
    const double to = in ? 1.0 : 0.0;
    // Keeps the speed the same for a part of the way: fading out from an opacity of 0.4 takes 0.4
    // of kFadeDuration.
    const double remaining = kFadeDuration * std::abs(to - from);
    const std::weak_ptr<bool> alive = m_Alive;
    m_Animation = UXAnimation::start(
        remaining, UXAnimationCurveLinear,
        KR::whileAlive(alive, [this, from, to](const auto &, double progress) {
            setWindowOpacity(from + (to - from) * progress);
        }),
        KR::whileAlive(alive, [this, in](const auto &, bool finished) {
            // A fade stopped by a newer one has not reached its end and must neither clear the new
            // animation nor close the window.
            if (!finished)
                return;
            // Released before fadeOutDidEnd(), which may delete this window.
            m_Animation.reset();
            if (!in)
                fadeOutDidEnd();
        }));
}

void UXVKUNCWindow::fadeOutDidEnd()
{
    // Set before anyone is told, so a discard() from one of the receivers returns at once and does
    // not start a new fade.
    m_Closed = true;
    hide();
    willClose.fire();
    if (m_WillClose) {
        // Moved into a local so that the function outlives the window it may delete; no member is
        // touched after the call. It gets the window and not the activation type, which stays in
        // m_ActivationType.
        const auto block = std::move(m_WillClose); // may delete this window
        m_WillClose = nullptr;
        block(*this);
    }
}

/*
 * Takes one file from the user by drop, double-click or key press and draws the current choice in
 * a dashed frame. The routes meet in setPath(), which stores the path, asks for a redraw and then
 * tells the delegate. shouldEnableURL() is the test they share; a drop adds a stricter look at the
 * file itself, and a chooser's answer is tested again when it comes back. The highlight flag is
 * also state: dragMoveEvent() reads it as the verdict of dragEnterEvent(), and keyDown() as a
 * chooser already under way.
 */
#include "UX/toolkit/UXCertificateWell.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXOpenPanel.h"
#include "UX/toolkit/UXWorkspace.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

#include <sys/stat.h>

#include <cmath>

const QString UXCertificateWell::kKeychainApplicationIdentifier = QStringLiteral("org.gnome.seahorse.Application");

UXCertificateWellDelegate::~UXCertificateWellDelegate() = default;

namespace {

// The name's last extension ("" for none, a hidden file's leading dot
// included), and the name without it.
QString pathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // -1 for no dot and 0 for a leading one both end here: ".pem" has no extension, while
    // "server.pem" has its dot at 6 and gives "pem".
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

QString deletingPathExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

// lstat() looks at the link itself and not at its target, so a symbolic link fails S_ISREG even
// when it points to a regular file. A path that cannot be examined counts as not regular.
bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The default chooser: a bookkept open panel showing what the well accepts.
void openFileDialog(const UXCertificateWell::ChooserOptions &options,
                    UXCertificateWell::ChooserCompletion completion)
{
    UXOpenPanel::Options panel;
    panel.canChooseFiles = options.canChooseFiles;
    panel.canChooseDirectories = options.canChooseDirectories;
    panel.allowsMultipleSelection = options.allowsMultipleSelection;
    panel.directory = options.directory;
    panel.nameFieldStringValue = options.nameFieldStringValue;
    panel.shouldEnableURL = options.shouldEnableURL;
    panel.window = options.window;
    // An empty list means nothing was chosen and becomes ok == false; value(0) then gives an empty
    // string where at(0) would be out of range.
    UXOpenPanel::run(panel, [completion](const QStringList &paths) {
        if (completion)
            completion(!paths.isEmpty(), paths.value(0));
    });
}

} // namespace

// The values are matched to the struct's fields by position, so a field added or moved there has
// to be added or moved here too. The object is built on the first call and the colours are read
// once, at that moment.
const UXCertificateWellStyle &UXCertificateWellStyle::standard()
{
    static const UXCertificateWellStyle style{2,
                                              9,
                                              UX::velkaFirewallDropViewFillColor(),
                                              UX::velkaFirewallDropViewStrokeColor(),
                                              0.6,
                                              1,
                                              5,
                                              11,
                                              UX::velkaDropViewCertificateTitleColor(),
                                              UX::disabledControlTextColor(),
                                              10,
                                              8,
                                              7,
                                              18};
    return style;
}

UXCertificateWell::UXCertificateWell(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
    , m_Chooser(openFileDialog)
{
    // Has to agree with m_Enabled, which starts false: setEnabled() returns early when the flag
    // does not change and would not correct a mismatch.
    setAcceptDrops(false);
}

void UXCertificateWell::setPath(const std::optional<QString> &path)
{
    // Two equal paths stop here, so a delegate that sets the same path again from its callback
    // does not loop. Two empty values do not count as equal: clearing an already empty well still
    // redraws and notifies.
    if (m_Path && path && *m_Path == *path)
        return;
    // Stored before the delegate is called, because the callback gets just the well and reads the
    // new path from it. The delegate is a plain pointer the well does not own; its owner must
    // reset it before the delegate goes away.
    m_Path = path;
    setNeedsDisplay();
    if (m_Delegate)
        m_Delegate->certificateWellDidCahngePath(*this);
}

void UXCertificateWell::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    setAcceptDrops(enabled);
    // Only a well that can choose is a stop of Tab.
    setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
    // Changing the focus policy does not take away focus the well already has, so it is given up
    // explicitly.
    if (!enabled && hasFocus())
        clearFocus();
    setNeedsDisplay();
}

void UXCertificateWell::setHighlighted(bool highlighted)
{
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    setNeedsDisplay();
}

void UXCertificateWell::setChooser(Chooser chooser)
{
    // An empty function brings the default dialog back. m_Chooser thus stays callable, which
    // chooseFile() relies on, as calling an empty std::function throws.
    m_Chooser = chooser ? std::move(chooser) : Chooser(openFileDialog);
}

// Judges by kind and name and does not ask whether the file exists. Folders are settled before the
// extensions are looked at, so the list does not limit them.
bool UXCertificateWell::shouldEnableURL(const QUrl &url) const
{
    if (!url.isLocalFile())
        return false;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isDir())
        return !UXWorkspace::sharedWorkspace().isFilePackageAtPath(path);
    if (m_FileExtensions.isEmpty())
        return true;
    const QString name = info.fileName();
    const QString last = pathExtension(name);
    // For "server.pem.bak" last is "bak" and before is "pem", so a list holding just "pem" accepts
    // it. For "server.pem" before is empty and last alone decides.
    const QString before = pathExtension(deletingPathExtension(name));
    return (!last.isEmpty() && m_FileExtensions.contains(last)) ||
           (!before.isEmpty() && m_FileExtensions.contains(before));
}

std::optional<QString> UXCertificateWell::fileFromMimeData(const QMimeData *data) const
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    const QString path = urls.first().toLocalFile();
    // isRegularFile() is needed beside shouldEnableURL(), which lets ordinary folders through for
    // the chooser's sake and follows links.
    if (path.isEmpty() || !isRegularFile(path) || !shouldEnableURL(urls.first()))
        return std::nullopt;
    return path;
}

QRectF UXCertificateWell::frameRect() const
{
    const double inset = UXCertificateWellStyle::standard().frameInset;
    return bounds().adjusted(inset, inset, -inset, -inset);
}

double UXCertificateWell::frameRadius() const
{
    const QRectF rect = frameRect();
    // Half the shorter side is the largest radius whose corners still fit. A 200 by 110 well has a
    // 196 by 106 frame and gets 9, not 53; a 20 by 20 well has a 16 by 16 frame and gets 8.
    return std::min(std::min(rect.width(), rect.height()) / 2, UXCertificateWellStyle::standard().maximumRadius);
}

QPainterPath UXCertificateWell::framePath() const
{
    const QRectF r = frameRect();
    const double radius = frameRadius();
    QPainterPath path;
    // Starts at the middle of the top edge and runs counter-clockwise, y pointing up: top left,
    // bottom left, bottom right, top right. The arcs must keep this order for the outline not to
    // cross itself.
    path.moveTo(UX::midX(r), UX::maxY(r));
    UX::appendArc(path, QPointF(UX::minX(r) + radius, UX::maxY(r) - radius), radius, 90, 180, false);
    UX::appendArc(path, QPointF(UX::minX(r) + radius, UX::minY(r) + radius), radius, 180, 270, false);
    UX::appendArc(path, QPointF(UX::maxX(r) - radius, UX::minY(r) + radius), radius, 270, 360, false);
    UX::appendArc(path, QPointF(UX::maxX(r) - radius, UX::maxY(r) - radius), radius, 0, 90, false);
    path.closeSubpath();
    return path;
}

QString UXCertificateWell::displayedText() const
{
    // A path wins over a keychain item. Setting one hides the item but leaves m_KeychainID in
    // place.
    if (m_Path)
        return QFileInfo(*m_Path).fileName();
    if (m_KeychainID)
        return *m_KeychainID;
    return UX::localizedString(QStringLiteral("Drag the server's public key file here, or double-click or press "
                                             "Space to choose it. A certificate alone is not enough."));
}

UXAttributedString UXCertificateWell::attributedText() const
{
    const UXCertificateWellStyle &style = UXCertificateWellStyle::standard();
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    // The hint keeps this colour even in an enabled well; the title colour needs both content and
    // an enabled well.
    QColor color = style.disabledTitleColor;
    if (!isEmpty()) {
        // Cutting in the middle keeps the start of the name and its extension readable on the one
        // line under the icon. A name alone keeps the paragraph's default mode, like the hint.
        if (!showsNameAlone())
            paragraph.lineBreakMode = UXLineBreakByTruncatingMiddle;
        if (m_Enabled)
            color = style.titleColor;
    }
    return UXAttributedString(displayedText(), {{NSFontAttributeName, UX::systemFontOfSize(style.fontSize)},
                                                {NSForegroundColorAttributeName, color},
                                                {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
}

QRectF UXCertificateWell::textRect() const
{
    const UXCertificateWellStyle &style = UXCertificateWellStyle::standard();
    const QRectF b = bounds();
    // The height is measured at the same width the text is drawn in, so wrapping agrees: a 200
    // wide well leaves 180.
    const double width = b.width() - 2 * style.textInsetX;
    const double height =
        UX::boundingRectWithSize(attributedText(), QSizeF(width, UXTextLayoutUnlimited)).height();
    if (isEmpty() || showsNameAlone())
        return QRectF(b.x() + style.textInsetX, b.y() + (b.height() - height) / 2, width, height);
    // The one line sits at the bottom of the inset area (the view is not flipped).
    return QRectF(b.x() + style.textInsetX, b.y() + style.textInsetY, width, height);
}

QRectF UXCertificateWell::iconRect() const
{
    if (isEmpty() || showsNameAlone())
        return QRectF();
    const UXCertificateWellStyle &style = UXCertificateWellStyle::standard();
    const QRectF b = bounds();
    const double lineHeight = textRect().height();
    const double side = UX::roundHalfAway(b.height() - lineHeight - style.iconMargin);
    if (side <= 0)
        return QRectF();
    return QRectF(UX::roundHalfAway((b.width() - side) / 2), lineHeight + style.iconSpacing, side, side);
}

void UXCertificateWell::drawRect(QPainter &painter, const QRectF &)
{
    const UXCertificateWellStyle &style = UXCertificateWellStyle::standard();
    const double alpha = m_Highlighted ? style.highlightedAlpha : style.alpha;
    const QPainterPath frame = framePath();
    QColor fill = style.fillColor;
    // Scales the colour's own alpha instead of replacing it, so a translucent style colour stays
    // translucent in proportion.
    fill.setAlphaF(float(fill.alphaF() * alpha));
    QColor stroke = style.strokeColor;
    stroke.setAlphaF(float(stroke.alphaF() * alpha));
    UX::fillPath(painter, frame, fill);
    QPen pen = UX::defaultPen(stroke, 1);
    pen.setDashPattern({style.dash, style.dash});
    // Qt counts dashes in pen widths, and the pen is 1 wide. An offset of 5 skips the first dash,
    // so the outline begins with a gap.
    pen.setDashOffset(style.dash);
    painter.strokePath(frame, pen);

    const UXAttributedString text = attributedText();
    const QRectF rect = textRect();
    UX::drawText(painter, [&] {
        UX::drawInRect(text, &painter, rect.adjusted(0, 0, 0, 1.0 / 64));
        const QRectF icon = iconRect();
        // Leaves just this block; the focus ring below is still drawn.
        if (icon.isEmpty())
            return;
        UXWorkspace &workspace = UXWorkspace::sharedWorkspace();
        // iconRect() is empty for an empty well and for a name shown alone, so without a path this
        // is a stored keychain item.
        const QImage image = m_Path ? workspace.iconForFile(*m_Path, icon.size())
                                    : workspace.iconForApplication(kKeychainApplicationIdentifier, icon.size());
        if (!image.isNull())
            UX::drawInRect(painter, image, icon, m_Enabled ? 1.0 : 0.5);
    });
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, frame, bounds());
}

void UXCertificateWell::mouseDown(const UXEvent &event)
{
    // Taken, so that the release comes here too.
    m_LastClickCount = event.clickCount();
}

void UXCertificateWell::mouseUp(const UXEvent &)
{
    // Qt's release carries no click count: the press's says.
    if (std::exchange(m_LastClickCount, 0) != 2 || !m_Enabled)
        return;
    openChooser();
}

void UXCertificateWell::keyDown(const UXEvent &event)
{
    const int key = event.keyCode();
    const bool opens = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool modified = event.modifierFlags() & (UXEventModifierFlagCommand | UXEventModifierFlagControl |
                                                    UXEventModifierFlagOption | UXEventModifierFlagShift);
    if (!opens || modified || !m_Enabled) {
        // Keys the well does not use go on to the base class, as do its own keys while it is
        // disabled.
        UXView::keyDown(event);
        return;
    }
    // A held key repeats: one chooser at a time.
    if (!m_Highlighted)
        openChooser();
}

void UXCertificateWell::openChooser()
{
    // Set now and not in chooseFile(), so a key repeat that arrives before the delayed call
    // already finds the well busy. whileAlive() drops that call if the well is deleted first.
    setHighlighted(true);
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXCertificateWell::chooseFile));
}

void UXCertificateWell::chooseFile()
{
    ChooserOptions options;
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsMultipleSelection = false;
    // The chooser starts from the current file, proposing its folder and name, so a neighbouring
    // file is quick to reach.
    if (m_Path) {
        const QFileInfo file(*m_Path);
        options.directory = file.absolutePath();
        options.nameFieldStringValue = file.fileName();
    } else {
        options.directory = QDir::homePath();
    }
    options.shouldEnableURL = KR::whileAlive(this, [](const auto &self, const QUrl &url) {
        return self->shouldEnableURL(url); // false once the well is gone
    });
    options.window = window();
    // A chooser has to call back on cancel too, since this is where its highlight is taken off.
    // Folders pass shouldEnableURL() so that they can be entered, hence the separate isDir() test
    // on the result. A link to a file is accepted here, unlike in a drop.
    m_Chooser(options, KR::whileAlive(this, [](const auto &self, bool ok, const QString &path) {
        self->setHighlighted(false);
        // What the chooser should not have let through is not taken.
        if (ok && !path.isEmpty() && !QFileInfo(path).isDir() && self->shouldEnableURL(QUrl::fromLocalFile(path)))
            self->setPath(path);
    }));
}

void UXCertificateWell::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_Enabled && fileFromMimeData(event->mimeData())) {
        setHighlighted(true);
        // Copy is forced whatever the source proposes: the well just reads the path, and a
        // reported move could lead the source to remove its file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void UXCertificateWell::dragMoveEvent(QDragMoveEvent *event)
{
    // Reuses the verdict of dragEnterEvent() instead of examining the file on every move.
    if (m_Highlighted) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void UXCertificateWell::dragLeaveEvent(QDragLeaveEvent *)
{
    setHighlighted(false);
}

void UXCertificateWell::dropEvent(QDropEvent *event)
{
    // Examined again, since the file or the enabled state may have changed since the drag entered.
    const std::optional<QString> file = m_Enabled ? fileFromMimeData(event->mimeData()) : std::nullopt;
    // Qt sends no leave event after a drop, so the highlight is cleared here, and before setPath()
    // so that the delegate finds the well at rest.
    setHighlighted(false);
    if (!file || file->isEmpty()) {
        event->ignore();
        return;
    }
    setPath(*file);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

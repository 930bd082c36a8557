/*
 * Turns one detected file threat into a tile: the cell answers questions about the threat it
 * presents, and the views read those answers once, in their constructors, to choose their contents
 * and layout. A threat with an error gets an error face; otherwise the tile has an icon and four
 * labels, with either a stamp or an action button below. Children marked as drawn by their
 * superview are painted together into one picture, which the tile view stores under a key built
 * from their visible state. Clicks travel back from the button to the cell and on to the action
 * menu factory.
 */
#include "UX/threats/UXFTTileCell.h"

#include "KR/agent/KRUser.h"
#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSDate+UX.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/shared/KRFileThreat+UX.h"
#include "UX/shared/NSError+UX.h"
#include "UX/threats/UXFTActionMenuFactory.h"
#include "UX/tiles/UXTileView.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXGeometry.h"

#include <QCursor>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <typeinfo>

namespace {

struct ThreatTileStyle
{
    QColor titleColor = QColor(75, 75, 75, 217);
    QColor descriptionColor = QColor(125, 125, 125, 217);
    QColor disabledLabelColor = QColor(155, 155, 155, 217);
    QColor selectedFill = QColor(236, 236, 236);
    QColor selectedStroke = QColor(181, 181, 181);
    QColor enabledStroke = QColor(200, 200, 200);
    QColor disabledStroke = QColor(216, 216, 216);
    QColor restingShadow = QColor(212, 212, 212, 128);
    QColor stampColor = QColor(75, 159, 249, 175);
    QColor linkColor = QColor(0, 122, 255);
};

const ThreatTileStyle &style()
{
    // Built at the first call, so no colour is constructed during static initialization.
    static const ThreatTileStyle s;
    return s;
}

// Word wrapping matters for the error texts, which run over several lines. The font is stored
// under the attribute that fittingWords reads back when it shrinks a text.
UXTextAttributes attributes(double fontSize, const QColor &color)
{
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignLeft;
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    return {{NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)},
            {NSForegroundColorAttributeName, color},
            {NSFontAttributeName, UX::systemFontOfSize(fontSize)}};
}

// A line may break after these inside a threat's name
// ("Trojan.Linux.Downloader.41", "Win32/Agent-7"), which the line breaker
// takes for one long word.
bool isNameSeparator(QChar c)
{
    return c == u'.' || c == u'/' || c == u'-' || c == u'_' || c == u':';
}

// Zero width space: a break opportunity that draws nothing.
constexpr char16_t kBreakOpportunity = 0x200B;

bool endsWord(QChar c)
{
    // The zero width space is tested by itself because QChar::isSpace does not count it as a
    // space. Without this test a name with break opportunities would still be measured as one long
    // word.
    return c.isSpace() || c == QChar(kBreakOpportunity);
}

// The text with a break opportunity after the separators inside each
// occurrence of the name (after the last of a run, never at its end).
UXAttributedString breakableAtNameSeparators(const UXAttributedString &text, const QString &name)
{
    // An empty name would be found at each position, and the search below, which advances by the
    // name's length, would never end.
    if (name.isEmpty())
        return text;
    const QString &string = text.string();
    UXAttributedString result;
    qsizetype copied = 0;
    for (qsizetype at = string.indexOf(name); at >= 0; at = string.indexOf(name, at + name.size())) {
        // Stopping before the name's last character keeps i + 1 inside the name and puts no break
        // after its end. "Win32/Agent-7" gets breaks after index 5 and index 11, giving "Win32/",
        // "Agent-" and "7"; in a run such as "::" the first colon is skipped because another
        // separator follows it.
        for (qsizetype i = at; i + 1 < at + name.size(); ++i) {
            if (!isNameSeparator(string.at(i)) || isNameSeparator(string.at(i + 1)))
                continue;
            // Positions refer to the source text throughout; copied marks how much of it has
            // already gone into the result, so the inserted characters do not shift later
            // positions.
            result.appendAttributedString(text.substringWithRange(UXRange{copied, i + 1 - copied}));
            // The inserted character takes the separator's attributes, so it has the same font as
            // its neighbours and does not form a run without one.
            result.appendString(QString(QChar(kBreakOpportunity)), text.attributesAtIndex(i));
            copied = i + 1;
        }
    }
    // An insertion sets copied to at least 1, so 0 means that nothing was inserted.
    if (copied == 0)
        return text;
    result.appendAttributedString(text.substringWithRange(UXRange{copied, string.size() - copied}));
    return result;
}

// The words of a text (between spaces and break opportunities).
QList<UXRange> wordsOf(const QString &string)
{
    QList<UXRange> words;
    qsizetype start = 0;
    // Runs one step past the end so that a last word with no space after it is closed too. For "a
    // b" the words are {0, 1} and {3, 1}; the second space finds i equal to start and adds
    // nothing.
    for (qsizetype i = 0; i <= string.size(); ++i) {
        if (i < string.size() && !endsWord(string.at(i)))
            continue;
        if (i > start)
            words.append(UXRange{start, i - start});
        start = i + 1;
    }
    return words;
}

double wordWidth(const UXAttributedString &text, UXRange word)
{
    // The huge box keeps the word on one line, so the result is its natural width.
    return UX::boundingRectWithSize(text.substringWithRange(word), QSizeF(1e6, 1e6)).width();
}

// The text in a smaller size (not below the smallest) while its longest
// word is wider than the width; every run keeps its other attributes. A
// word still too wide at the smallest size is cut short with "…", so that
// no line breaks inside a word.
UXAttributedString fittingWords(const UXAttributedString &text, double width, double smallest)
{
    const auto widestWord = [](const UXAttributedString &t) {
        double widest = 0;
        for (const UXRange &word : wordsOf(t.string()))
            widest = std::max(widest, wordWidth(t, word));
        return widest;
    };
    UXAttributedString result = text;
    // Each pass takes one pixel off the runs that may still shrink and then measures again. From
    // 16 with a smallest size of 12 that is at most four passes; a run already at the smallest
    // size stays while larger runs go on shrinking.
    while (widestWord(result) > width) {
        bool smaller = false;
        // Changes go into a copy, so the text being enumerated stays as it was during the pass.
        UXAttributedString next = result;
        result.enumerateAttribute(NSFontAttributeName, UXRange{0, result.length()}, 0,
                                  [&](const QVariant &value, UXRange range, bool *) {
                                      QFont font = value.value<QFont>();
                                      // A QFont whose size was set in points reports a pixel size
                                      // of -1, so such a run is left alone as well.
                                      if (font.pixelSize() - 1 < smallest)
                                          return;
                                      font.setPixelSize(font.pixelSize() - 1);
                                      next.addAttribute(NSFontAttributeName, font, range);
                                      smaller = true;
                                  });
        // When no run could shrink, another pass would give the same widths and the loop would not
        // end.
        if (!smaller)
            break;
        result = next;
    }
    const QList<UXRange> words = wordsOf(result.string());
    // Goes from the last word to the first: cutting a word changes the length of the text, and
    // this order keeps the stored positions of the words still to come valid.
    for (auto word = words.crbegin(); word != words.crend(); ++word) {
        if (wordWidth(result, *word) <= width)
            continue;
        // The word's first character sets the attributes for the whole cut word, even when the
        // word spans several runs.
        const UXTextAttributes attributes = result.attributesAtIndex(word->location);
        const QString whole = result.string().mid(word->location, word->length);
        const QFontMetricsF metrics(attributes.value(NSFontAttributeName).value<QFont>());
        UXAttributedString cut;
        // The font metrics and the text layout can measure a little differently, so the room is
        // reduced by 1 until the cut word also fits as laid out. With a width of 0 or less the
        // loop does not run and the word is replaced by nothing.
        for (double room = width; room > 0; room -= 1) {
            cut = UXAttributedString(metrics.elidedText(whole, Qt::ElideRight, room), attributes);
            if (wordWidth(cut, UXRange{0, cut.length()}) <= width)
                break;
        }
        UXAttributedString rebuilt = result.substringWithRange(UXRange{0, word->location});
        rebuilt.appendAttributedString(cut);
        rebuilt.appendAttributedString(result.substringWithRange(UXRange{word->end(), result.length() - word->end()}));
        result = rebuilt;
    }
    return result;
}

// Gives null both for a view without a cell and for a cell of another type, so callers have to
// check the result.
UXFTTileCell *ftCellOf(const UXTileCellView &view)
{
    return dynamic_cast<UXFTTileCell *>(view.cell());
}

} // namespace

// --- View model ------------------------------------------------------------------------

KRFileThreatPtr UXFTTileCell::fileThreat() const
{
    const auto *threat = presentedObject<KRFileThreatPtr>();
    // A cell that presents no threat gives null. The getters below test for it and fall back to 0,
    // false, an empty text or a neutral icon.
    return threat ? *threat : nullptr;
}

unsigned UXFTTileCell::currentAction() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat ? threat->currentAction() : 0;
}

// An action that ended in an error counts as none here. The error texts need the action that
// failed and therefore read lastAction from the threat itself.
unsigned UXFTTileCell::lastAction() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && !threat->error() ? threat->lastAction() : 0;
}

unsigned UXFTTileCell::defaultAction() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && m_ActionMenuFactory ? m_ActionMenuFactory->defaultAction(*threat) : 0;
}

bool UXFTTileCell::isEnabled() const
{
    const KRFileThreatPtr threat = fileThreat();
    // A cell that is not in a view counts as being in an enabled one, so the answer then depends
    // on the threat alone: not final and no action under way.
    const bool viewEnabled = view() ? view()->contentManager().isEnabled() : true;
    return viewEnabled && threat && !threat->isInFinalState() && threat->currentAction() == 0;
}

bool UXFTTileCell::inFinalState() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && threat->isInFinalState();
}

bool UXFTTileCell::inQuarantine() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && threat->inQuarantine();
}

bool UXFTTileCell::isIgnoreAllowed() const
{
    const KRFileThreatPtr threat = fileThreat();
    // The allowed actions are a set of bits, so the result tells whether the ignore bit is among
    // them.
    return threat && (threat->allowedActions() & KRActionIgnore);
}

bool UXFTTileCell::isIgnored() const
{
    const KRFileThreatPtr threat = fileThreat();
    // Both conditions are needed: a last action of ignore on a threat that is not final does not
    // count as ignored.
    return threat && threat->isInFinalState() && threat->lastAction() == KRActionIgnore;
}

// The order of the tests decides: an error comes before the quarantine, and a quarantined threat
// gets the "off" icon even in its final state.
QImage UXFTTileCell::icon() const
{
    const KRFileThreatPtr threat = fileThreat();
    QString name;
    if (threat && threat->error())
        name = QStringLiteral("threat_error_icon");
    else if (threat && threat->inQuarantine())
        name = QStringLiteral("threat_icon_off");
    else
        name = inFinalState() ? QStringLiteral("threat_icon_on") : QStringLiteral("threat_icon_off");
    return UX::uiImageNamed(name);
}

QString UXFTTileCell::title() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat ? UX::title(*threat) : QString();
}

QString UXFTTileCell::filename() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat ? QFileInfo(threat->path().value_or(QString())).fileName() : QString();
}

QString UXFTTileCell::directory() const
{
    const KRFileThreatPtr threat = fileThreat();
    if (!threat || !threat->path())
        return QString();
    const QString &path = *threat->path();
    // "/home/a.txt" gives "/home", while "a.txt", which has no slash, gives an empty text.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    // For a file directly in the root, such as "/a.txt", the slash is at 0 and left(0) would be
    // empty, so the root is returned explicitly.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString UXFTTileCell::userName() const
{
    const KRFileThreatPtr threat = fileThreat();
    // The threat, its stat and the uid inside it can each be absent; any of these, or a uid with
    // no known user, gives an empty name.
    if (!threat || !threat->stat() || !threat->stat()->uid())
        return QString();
    const auto user = KRUser::userWithUID(*threat->stat()->uid());
    return user ? user->fullName() : QString();
}

QString UXFTTileCell::group() const
{
    const KRFileThreatPtr threat = fileThreat();
    if (!threat || !threat->stat() || !threat->stat()->gid())
        return QString();
    const auto group = KRUserGroup::userGroupWithGID(*threat->stat()->gid());
    return group ? group->fullName() : QString();
}

QString UXFTTileCell::size() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && threat->stat() ? UX::localizedBytesStringValue(threat->stat()->size()) : QString();
}

QString UXFTTileCell::date() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && threat->occurenceTime()
               ? UX::localizedStringWithDateStyle(*threat->occurenceTime(), UXDateFormatterShortStyle,
                                                  UXDateFormatterShortStyle)
               : QString();
}

// Drops the time of day when the date with its time is wider than the given width. The shorter
// form is not measured again, so a label that is narrower still has to truncate it.
QString UXFTTileCell::dateFittingWidth(double width, const QFont &font) const
{
    const QString full = date();
    const UXAttributedString text(full, {{NSFontAttributeName, font}});
    if (full.isEmpty())
        return full;
    // In a view the width comes from the view's text layouts; without one it is measured here
    // directly.
    UXTileView *tileView = view();
    const double fullWidth = tileView ? tileView->textLayouts().unlimitedWidth(text)
                                      : UX::boundingRectWithSize(text, QSizeF(1e6, 1e6)).width();
    if (fullWidth <= width)
        return full;
    // A non-empty full date proves that there are a threat and a time, so both can be dereferenced
    // without another test.
    const KRFileThreatPtr threat = fileThreat();
    return UX::localizedStringWithDateStyle(*threat->occurenceTime(), UXDateFormatterShortStyle,
                                            UXDateFormatterNoStyle);
}

QString UXFTTileCell::createDate() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && threat->stat() && threat->stat()->ctime().isValid()
               ? UX::localizedStringWithDateStyle(threat->stat()->ctime(), UXDateFormatterShortStyle,
                                                  UXDateFormatterShortStyle)
               : QString();
}

QString UXFTTileCell::action() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && m_ActionMenuFactory ? m_ActionMenuFactory->localizedAction(*threat) : QString();
}

QMenu *UXFTTileCell::actionMenu() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && m_ActionMenuFactory ? m_ActionMenuFactory->actionMenuForFileThreat(threat) : nullptr;
}

QMenu *UXFTTileCell::actionMenuWithoutIgnoreAction() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat && m_ActionMenuFactory ? m_ActionMenuFactory->actionMenuForFileThreatWithoutIgnoreAction(threat)
                                         : nullptr;
}

KRErrorOpt UXFTTileCell::error() const
{
    const KRFileThreatPtr threat = fileThreat();
    return threat ? threat->error() : KRErrorOpt();
}

UXTextAttributes UXFTTileCell::titleAttributes()
{
    return attributes(16, style().titleColor);
}

UXTextAttributes UXFTTileCell::descriptionAttributes()
{
    return attributes(12, style().descriptionColor);
}

UXAttributedString UXFTTileCell::attributedTitle() const
{
    return UXAttributedString(title(), titleAttributes());
}

UXAttributedString UXFTTileCell::attributedDescriptionWithThreatCount() const
{
    const KRFileThreatPtr threat = fileThreat();
    // No threat and a threat with an empty list both count as 0 and give the same sentence.
    const qsizetype count = threat ? threat->threats().size() : 0;
    const QString text = count == 0 ? UX::localizedString(QStringLiteral("No detected threats"))
                                    : UX::localizedString(QStringLiteral("Threats detected: %@"),
                                                          UX::localizedStringValue(qint64(count)));
    UXAttributedString result;
    result.appendString(text, descriptionAttributes());
    // A final threat gets its action text after the count, in the form "Threats detected: 2
    // Cured".
    if (inFinalState()) {
        result.appendString(QStringLiteral(" "));
        result.appendString(action(), descriptionAttributes());
    }
    return result;
}

UXAttributedString UXFTTileCell::errorTitle() const
{
    const KRFileThreatPtr threat = fileThreat();
    // Takes the last action from the threat, since the cell's own lastAction() is 0 whenever there
    // is an error.
    return UXAttributedString(threat ? UX::localizedFileThreatErrorTitleWithAction(threat->lastAction(), title(),
                                                                                   inQuarantine())
                                     : QString(),
                              titleAttributes());
}

UXAttributedString UXFTTileCell::errorDescriptionWith(const QString &text)
{
    UXAttributedString result = UX::attributedStringWithPreprocessedURLs(text);
    // The general attributes go on first and the link colour second; in the other order the
    // description colour would overwrite the links.
    result.addAttributes(descriptionAttributes(), UXRange{0, result.length()});
    result.enumerateAttribute(NSLinkAttributeName, UXRange{0, result.length()}, 0,
                              [&](const QVariant &value, UXRange range, bool *) {
                                  // Stretches without a link are enumerated too, with an invalid
                                  // value, and keep the description colour.
                                  if (value.isValid())
                                      result.addAttribute(NSForegroundColorAttributeName, style().linkColor, range);
                              });
    return result;
}

UXAttributedString UXFTTileCell::errorDescription() const
{
    const KRFileThreatPtr threat = fileThreat();
    if (!threat || !threat->error())
        return errorDescriptionWith(QString());
    // The same title that goes into the text is later searched for in it, so that the threat's
    // name can break at its separators.
    return errorDescriptionWith(UX::localizedFileThreatErrorDescriptionWithAction(*threat->error(), threat->lastAction(),
                                                                                  title(), inQuarantine()));
}

UXAttributedString UXFTTileCell::errorLongDescription() const
{
    const KRFileThreatPtr threat = fileThreat();
    if (!threat || !threat->error())
        return errorDescriptionWith(QString());
    return errorDescriptionWith(UX::localizedFileThreatErrorLongDescriptionWithAction(
        *threat->error(), threat->lastAction(), title(), inQuarantine()));
}

// Does nothing without a threat or a factory. Which action the default is, and whether the user is
// asked first, is left to the factory.
void UXFTTileCell::performAction()
{
    const KRFileThreatPtr threat = fileThreat();
    if (threat && m_ActionMenuFactory)
        m_ActionMenuFactory->performDefaultActionToFileThreat(threat);
}

void UXFTTileCell::ignore()
{
    const KRFileThreatPtr threat = fileThreat();
    if (threat && m_ActionMenuFactory)
        m_ActionMenuFactory->performAction(KRActionIgnore, threat);
}

void UXFTTileCell::presentContent()
{
    UXTileCellView::addToView<UXFTTileCellView>(*rootView(), rootView()->bounds());
}

// --- Cell views ------------------------------------------------------------------------

UXFTTileCellView::UXFTTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
{
    UXFTTileCell *cell = ftCell();
    const QRectF background = backgroundRect();
    // Added first because drawStill paints the children in their order: the face has to lie
    // beneath the icon, the button and the stamp.
    addToView<UXFTBGTileCellView>(*this, background)->setDrawnBySuperview(true);
    // Without a cell of the right type the tile is an empty face.
    if (!cell)
        return;
    if (cell->error()) {
        addToView<UXFTErrorTileCellView>(*this, background);
        return;
    }
    const double w = bounds().width();
    // These rectangles are in tile coordinates, with the face starting 6 points in. The icon is at
    // (16, 16), the texts start at x = 50 and end at w - 16. Downwards the title covers 16 to 40,
    // the file 42 to 59, the folder 61 to 78 and the date 80 to 97; the stamp's free area relies
    // on that last number.
    const QRectF icon(10 + kContentOffset, 10 + kContentOffset, 24, 24);
    // The texts keep 10 points from the face's far edge.
    const double titleX = UX::maxX(icon) + 10;
    const QRectF title(titleX, icon.y(), w - (kContentOffset + titleX + 10), 24);
    const QRectF file(title.x(), UX::maxY(title) + 2, title.width(), 17);
    const QRectF folder(file.x(), UX::maxY(file) + 2, file.width(), 17);
    const QRectF date(folder.x(), UX::maxY(folder) + 2, folder.width(), 17);
    addToView<UXFTIconTileCellView>(*this, icon)->setDrawnBySuperview(true);
    addToView<UXFTTitleTileCellView>(*this, title);
    addToView<UXFTLabelTileCellView>(*this, file)->setTitle(cell->filename());
    addToView<UXFTLabelTileCellView>(*this, folder)->setTitle(cell->directory());
    auto *dateLabel = addToView<UXFTLabelTileCellView>(*this, date);
    // The label must exist before this call, because the date is measured in the font that the
    // label's constructor sets.
    dateLabel->setTitle(cell->dateFittingWidth(date.width(), dateLabel->font()));
    // The face tests the same three conditions for its result line, so the stamp and that line
    // appear together; a change to one test has to be made in the other. Errors have already
    // returned above.
    if (!cell->inQuarantine() && cell->inFinalState() && !cell->isIgnored()) {
        addToView<UXFTStampTileCellView>(*this, background)->setDrawnBySuperview(true);
        return;
    }
    // A title too long for the face gets the widest button the face allows
    // (10 points from each side); the button cuts its title short.
    QSizeF button = UXFTActionTileCellView::boundingRectForCell(*cell).size();
    button.setWidth(std::min(button.width(), background.width() - 20));
    // Centred on the face, with its lower edge 10 points above the face's. On a face 200 wide
    // starting at 6, a button 120 wide starts at 46.
    addToView<UXFTActionTileCellView>(
        *this, QRectF(background.x() + (background.width() - button.width()) * 0.5,
                      background.y() + background.height() - (button.height() + 10), button.width(), button.height()))
        ->setDrawnBySuperview(true);
}

UXFTTileCell *UXFTTileCellView::ftCell() const
{
    return ftCellOf(*this);
}

QRectF UXFTTileCellView::backgroundRect() const
{
    // The strip left around the face is where the shadow painted by drawBase shows.
    return bounds().adjusted(kContentOffset, kContentOffset, -kContentOffset, -kContentOffset);
}

namespace {

template <class T>
void keyAppendBytes(QByteArray &key, const T &value)
{
    // Copies the value's memory as it is, so it suits types whose bytes are their value. A type
    // with pointers or padding could give different keys for equal values.
    key.append(reinterpret_cast<const char *>(&value), sizeof value);
}

void keyAppendString(QByteArray &key, const QString &text)
{
    // The length goes first so that neighbouring texts cannot run together: "ab" then "c" and "a"
    // then "bc" give different keys.
    keyAppendBytes(key, text.size());
    key.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
}

void keyAppendImage(QByteArray &key, const QImage &image)
{
    keyAppendBytes(key, image.size());
    keyAppendBytes(key, image.devicePixelRatio());
    // The pixels go in as a hash, which keeps the key short. A null image has no bits to read and
    // contributes 0.
    keyAppendBytes(key, image.isNull() ? size_t(0) : qHashBits(image.constBits(), size_t(image.sizeInBytes())));
}

void keyAppendLabel(QByteArray &key, const UXLabelTileCellView &label)
{
    keyAppendString(key, label.title());
    keyAppendString(key, label.font().key());
    keyAppendBytes(key, label.color().rgba64());
    keyAppendBytes(key, label.alignment());
    keyAppendBytes(key, label.lineBreakMode());
}

void keyAppendButton(QByteArray &key, const UXButtonTileCellView &button)
{
    keyAppendString(key, button.title());
    keyAppendString(key, button.font().key());
    keyAppendBytes(key, button.isEnabled());
    keyAppendBytes(key, button.isHighlighted());
    keyAppendImage(key, button.image());
}

} // namespace

// Must cover what drawStill paints, or a stored picture would be shown for a state it does not
// match. A new kind of child drawn by this view, or a new visible property of an existing one, has
// to be added here; a type without its own branch contributes just its frame and type.
QByteArray UXFTTileCellView::pictureKey() const
{
    QByteArray key;
    key.reserve(256);
    keyAppendBytes(key, m_IsMouseOver);
    for (const UXTileCellView *child : subviews()) {
        // Other children, such as the text labels, are not part of the picture, so their changes
        // need no new one.
        if (!child->isDrawnBySuperview())
            continue;
        const QRectF frame = child->frame();
        for (const double value : {frame.x(), frame.y(), frame.width(), frame.height()})
            keyAppendBytes(key, value);
        // The frame alone does not identify a child: the face and the stamp cover the same
        // rectangle.
        keyAppendBytes(key, typeid(*child).hash_code());
        if (const auto *face = dynamic_cast<const UXFTBGTileCellView *>(child)) {
            keyAppendBytes(key, face->fillColor().rgba64());
            keyAppendBytes(key, face->strokeColor().rgba64());
            // This label is a child of the face and not of this view, so the loop does not reach
            // it by itself.
            if (face->label())
                keyAppendLabel(key, *face->label());
        } else if (const auto *icon = dynamic_cast<const UXImageTileCellView *>(child)) {
            keyAppendImage(key, icon->image());
        } else if (const auto *action = dynamic_cast<const UXComboButtonTileCellView *>(child)) {
            keyAppendButton(key, *action->button());
            keyAppendButton(key, *action->menuButton());
        } else if (const auto *stamp = dynamic_cast<const UXFTStampTileCellView *>(child)) {
            keyAppendString(key, stamp->title().string());
        }
    }
    return key;
}

void UXFTTileCellView::draw(QPainter &painter)
{
    const UXTileCell *tile = cell();
    // Without a tile view there is no picture store, and the same content is painted directly.
    if (UXTileView *view = tile ? tile->view() : nullptr)
        view->pictures().draw(painter, bounds(), pictureKey(), [this](QPainter &p) { drawStill(p); });
    else
        drawStill(painter);
}

void UXFTTileCellView::drawStill(QPainter &painter)
{
    painter.save();
    painter.setClipRect(bounds(), Qt::IntersectClip);
    drawBase(painter);
    // Must select the same children as pictureKey does. Their order in the list is the painting
    // order, from back to front.
    for (UXTileCellView *child : subviews()) {
        if (child->isDrawnBySuperview())
            UXRootTileCellView::drawView(painter, *child, child->frame());
    }
    painter.restore();
}

void UXFTTileCellView::drawBase(QPainter &painter)
{
    const UXShadow shadow{m_IsMouseOver ? UX::velkaPopoverShadowColor() : style().restingShadow, QSizeF(0, -4), 8};
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(bounds(), 4, 4);
    // Intersecting keeps the clip that the caller has set; replacing it would let the shadow paint
    // outside.
    painter.setClipPath(clip, Qt::IntersectClip);
    // Every tile draws the same: kept by what it depends on.
    const QColor fill(0, 0, 0, m_IsMouseOver ? 128 : 64);
    const QRectF background = backgroundRect();
    // The alpha is 64 or 128 according to the mouse state, as is the shadow's colour, so the two
    // states get different keys. The 6.0 stands for the corner radius and has to change together
    // with the radius in the painting function below.
    QByteArray key;
    for (const double value : {double(fill.alpha()), background.x(), background.y(), background.width(),
                               background.height(), 6.0})
        key.append(reinterpret_cast<const char *>(&value), sizeof value);
    UX::drawWithShadow(painter, shadow, bounds(), key,
                       [&](QPainter &p) { UXFillRoundedRect(p, fill, background, 6); });
    painter.restore();
}

void UXFTTileCellView::checkMouseOver(const UXEvent &event)
{
    UXTileCell *cell = this->cell();
    UXTileView *view = cell ? cell->view() : nullptr;
    if (!view)
        return;
    // Both sides are in the document's coordinates: the cell's frame and the event's position
    // converted by the tile view.
    const bool over = cell->frame().contains(view->locationInDocument(event));
    // Most mouse moves do not cross the tile's edge; returning here avoids a repaint for them.
    // When the state does change, pictureKey changes with it and another picture is drawn.
    if (over == m_IsMouseOver)
        return;
    m_IsMouseOver = over;
    needsDisplay();
}

UXFTBGTileCellView::UXFTBGTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
{
    UXFTTileCell *cell = ftCellOf(*this);
    const bool selected = cell && cell->isSelected();
    const bool enabled = cell && cell->isEnabled();
    m_FillColor = selected ? style().selectedFill : QColor(255, 255, 255);
    // Selection is tested first, so a selected tile has the same outline whether it is enabled or
    // not.
    m_StrokeColor = selected ? style().selectedStroke : enabled ? style().enabledStroke : style().disabledStroke;
    if (cell && !cell->inQuarantine() && !cell->isIgnored() && cell->inFinalState()) {
        const double w = bounds().width(), h = bounds().height();
        const QRectF labelRect(2, h - 30, w - 4, 28);
        m_Label = addToView<UXFTLabelTileCellView>(*this, labelRect);
        m_Label->setTitle(cell->action());
        // The result reads whole: 14 points, smaller where our font needs it.
        double size = 14;
        // Tries 14, 13, 12 and 11, leaving 4 points free on either side of the text. Size 10 is
        // taken without measuring, and a text too wide even then is truncated in the middle.
        for (; size > 10; size -= 1) {
            const UXAttributedString text(cell->action(), {{NSFontAttributeName, UX::systemFontOfSize(size)}});
            if (UX::boundingRectWithSize(text, QSizeF(1e6, 1e6)).width() <= labelRect.width() - 8)
                break;
        }
        // Replaces the 12 point font set by the label's constructor.
        m_Label->setFont(UX::systemFontOfSize(size));
        m_Label->setAlignment(UXTextAlignmentCenter);
        m_Label->setLineBreakMode(UXLineBreakByTruncatingMiddle);
    }
}

void UXFTBGTileCellView::draw(QPainter &painter)
{
    // Half a point inwards, so that a line one point wide, centred on the edge, falls on whole
    // points and stays inside the bounds.
    const QRectF face = bounds().adjusted(0.5, 0.5, -0.5, -0.5);
    UXFillRoundedRect(painter, m_FillColor, face, 4);
    UXStrokeRoundedRect(painter, m_StrokeColor, face, 4);
    if (m_Label) {
        const double w = bounds().width(), h = bounds().height();
        // The line runs 2 points above the top of the result label, which starts at h - 30.
        UXDrawLine(painter, m_StrokeColor, QPointF(2, h - 32), QPointF(w - 2, h - 32));
    }
}

UXFTErrorTileCellView::UXFTErrorTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
{
    UXFTTileCell *cell = ftCellOf(*this);
    if (!cell)
        return;
    const double w = bounds().width(), h = bounds().height();
    // In the face's own coordinates; with the face 6 points into the tile this is the same spot as
    // the icon of a tile without an error.
    const QRectF icon(10, 10, 24, 24);
    addToView<UXImageTileCellView>(*this, icon)->setImage(cell->icon());
    // The title beside the icon, the description below both across the
    // face, each keeping 10 points from the face's edges, so that a long
    // word of a translation ("непредвиденной", "привилегированный") fits
    // whole; a title with a word too wide beside the icon goes below it
    // too. Each is in a size in which its longest word fits our font; the
    // threat's name in them breaks only at its own separators. Each label
    // is as wide as the width its text was measured in: the lines break
    // there as measured (the widest line's width can be too narrow for it:
    // a glyph's overhang counts when lines break).
    const UXAttributedString errorTitle = breakableAtNameSeparators(cell->errorTitle(), cell->title());
    QPointF titleOrigin(UX::maxX(icon) + 10, icon.y() + 5);
    double titleWidth = w - titleOrigin.x() - 10;
    UXAttributedString title = fittingWords(errorTitle, titleWidth, 12);
    // Shrinking changes fonts but not characters, so a different string means that a word had to
    // be cut short beside the icon.
    if (title.string() != errorTitle.string()) {
        // Below the icon the title starts at x = 10 instead of 44, which gives it 34 points more
        // width.
        titleOrigin = QPointF(icon.x(), UX::maxY(icon) + 8);
        titleWidth = w - titleOrigin.x() - 10;
        // Starts again from the uncut title, so the wider line can bring back both the whole word
        // and a larger size.
        title = fittingWords(errorTitle, titleWidth, 12);
    }
    const QSizeF titleSize(titleWidth,
                           UXAttributedLabelTileCellView::boundingRectWithTitle(title, QSizeF(titleWidth, h)).height());
    addToView<UXAttributedLabelTileCellView>(*this, QRectF(titleOrigin, titleSize))->setTitle(title);
    // Starts 8 points below whichever reaches lower, the icon or the title, since a short title
    // beside the icon can end above the icon's lower edge.
    const QPointF descriptionOrigin(icon.x(), std::max(UX::maxY(icon), titleOrigin.y() + titleSize.height()) + 8);
    const double descriptionWidth = w - descriptionOrigin.x() - 10;
    const UXAttributedString description =
        fittingWords(breakableAtNameSeparators(cell->errorDescription(), cell->title()), descriptionWidth, 10);
    // A tall title can leave less than nothing for the description; the height is then held at 0
    // instead of going negative.
    const QSizeF descriptionSize(
        descriptionWidth,
        UXAttributedLabelTileCellView::boundingRectWithTitle(
            description, QSizeF(descriptionWidth, std::max(0.0, h - descriptionOrigin.y() - 10)))
            .height());
    addToView<UXAttributedLabelTileCellView>(*this, QRectF(descriptionOrigin, descriptionSize))->setTitle(description);
}

UXFTIconTileCellView::UXFTIconTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXImageTileCellView(frame, superview)
{
    if (UXFTTileCell *cell = ftCellOf(*this))
        setImage(cell->icon());
}

UXFTLabelTileCellView::UXFTLabelTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXLabelTileCellView(frame, superview)
{
    UXFTTileCell *cell = ftCellOf(*this);
    // Cutting in the middle keeps both ends of a file name or path readable, such as the
    // extension. The title and the result label start from these defaults and then override some
    // of them.
    setLineBreakMode(UXLineBreakByTruncatingMiddle);
    setFont(UX::systemFontOfSize(12));
    setColor(cell && cell->isEnabled() ? style().descriptionColor : style().disabledLabelColor);
}

UXFTTitleTileCellView::UXFTTitleTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXFTLabelTileCellView(frame, superview)
{
    setLineBreakMode(UXLineBreakByTruncatingTail);
    setFont(UX::systemFontOfSize(16));
    // The title keeps its colour when the cell is disabled, unlike the other labels.
    setColor(style().titleColor);
    if (UXFTTileCell *cell = ftCellOf(*this))
        setTitle(cell->title());
}

UXFTActionTileCellView::UXFTActionTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXComboButtonTileCellView(frame, superview)
{
    UXFTTileCell *cell = ftCellOf(*this);
    const bool enabled = cell && cell->isEnabled();
    button()->setTitle(cell ? cell->action() : QString());
    button()->setEnabled(enabled);
    menuButton()->setEnabled(enabled);
    if (cell) {
        // The buttons' actions hold a weak pointer, so a stored action does not keep its own cell
        // alive.
        const std::weak_ptr<UXTileCell> weak = cell->weak_from_this();
        button()->setAction(KR::whileAlive(weak, [](const auto &strong, UXButtonTileCellView &) {
            if (auto *ft = dynamic_cast<UXFTTileCell *>(strong.get()))
                ft->performAction();
        }));
        menuButton()->setAction(KR::whileAlive(weak, [](const auto &, UXButtonTileCellView &sender) {
            // The cast is not checked at run time: it holds as long as the menu button sits
            // directly inside this view.
            if (auto *combo = static_cast<UXFTActionTileCellView *>(sender.superview()))
                combo->trackActionMenu();
        }));
    }
}

QRectF UXFTActionTileCellView::boundingRectForCell(const UXFTTileCell &cell)
{
    const QString title = cell.action();
    const QFont font = defaultFont();
    const auto measure = [&] { return boundingRectWithImage(QImage(), title, font); };
    UXTileView *view = cell.view();
    // Most tiles show one of a few titles: measured once for the view.
    if (!view)
        return measure();
    // The prefix keeps these entries apart from others in the same store. A null and an empty
    // title get different keys, and the title comes last, so whatever it contains cannot be
    // confused with the parts before it.
    const QString key = QStringLiteral("UXFTActionTileCellView") + QChar(title.isNull() ? u'0' : u'1') + font.key() +
                        QChar(u'\n') + title;
    return view->textLayouts().rect(key, measure);
}

void UXFTActionTileCellView::trackActionMenu()
{
    UXFTTileCell *cell = ftCellOf(*this);
    QMenu *menu = cell ? cell->actionMenu() : nullptr;
    if (!menu)
        return;
    // The menu has no parent and popup() returns at once while the menu is still open, so it has
    // to delete itself when it closes, and its holder goes with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

UXFTStampTileCellView::UXFTStampTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
    , m_Color(style().stampColor)
{
    m_Title = UXAttributedString(UX::localizedString(QStringLiteral("Neutralized")),
                                 {{NSFontAttributeName, UX::systemFontOfSize(13)},
                                  {NSForegroundColorAttributeName, m_Color}});
    const QSizeF title = UX::boundingRectWithSize(m_Title, QSizeF(1e6, 1e6)).size();
    // The band is worked out in the face's coordinates, since the stamp has the same frame as the
    // face.
    const Geometry g = geometry(freeArea(bounds().size()), title, UX::uiLayoutDirectionRightToLeft());
    m_StampSize = g.size;
    m_Path = QPainterPath();
    // The outline lies 5 points inside the band on each side, so what is drawn stays clear of the
    // edges of the free area.
    m_Path.addRoundedRect(QRectF(5, 5, g.size.width() - 10, g.size.height() - 10), 4, 4);
    m_Transform = g.transform;
    m_TitleRect = g.titleRect;
}

QRectF UXFTStampTileCellView::freeArea(const QSizeF &face)
{
    // Below the date label (97 points down the tile, the face starting 6
    // down) and above the result line (32 up from the face's bottom), 6
    // points from every edge.
    constexpr double labelsBottom = 97 - UXFTTileCellView::kContentOffset;
    constexpr double margin = 6;
    const double top = labelsBottom + margin;
    const double bottom = face.height() - 32 - margin;
    // A face of 200 × 200 gives x = 6, y = 97, width 188 and height 65. On a face too small for
    // the labels and the result line the size becomes 0 instead of negative.
    return QRectF(margin, top, std::max(0.0, face.width() - 2 * margin), std::max(0.0, bottom - top));
}

// Finds the longest tilted band of fixed height that touches all four sides of the area. With a
// title of 80 × 16 in an area of 188 × 65, the band is 32 high, about 185 long and turned by about
// 10.4 degrees.
UXFTStampTileCellView::Geometry UXFTStampTileCellView::geometry(const QRectF &area, const QSizeF &titleSize,
                                                                bool rightToLeft)
{
    Geometry g;
    const double h = titleSize.height() + 16;
    const double shortest = titleSize.width() + 16;
    const double A = area.height(), B = area.width();
    // A band w × h turned by θ fills the area when w sinθ + h cosθ = A and
    // w cosθ + h sinθ = B; then ((A + B)/(w + h))² + ((A − B)/(w − h))² = 2,
    // which falls as w grows: bisect for w.
    const auto excess = [&](double w) {
        const double u = (A + B) / (w + h), v = (A - B) / (w - h);
        return u * u + v * v - 2;
    };
    // The title sets the least length. The band must also be longer than it is high, because
    // excess divides by w - h.
    double w = std::max(shortest, h + 1e-3);
    // Used when even the shortest band is too long for the area: it keeps its length and follows
    // the area's diagonal.
    double angle = std::atan2(A, B);
    if (excess(w) > 0) {
        // At this upper end u is below 1 and v is at most 1 in size, so excess is negative there
        // and the solution lies between low and high.
        double low = w, high = A + B + h;
        // Sixty halvings narrow the range to the limits of a double, so no test for convergence is
        // needed.
        for (int i = 0; i < 60; ++i) {
            const double mid = (low + high) / 2;
            (excess(mid) > 0 ? low : high) = mid;
        }
        w = (low + high) / 2;
        // Adding and subtracting the two equations gives u = sinθ + cosθ and v = sinθ - cosθ. Then
        // u + v is 2 sinθ and u - v is 2 cosθ, and atan2 of the two is θ.
        const double u = (A + B) / (w + h), v = (A - B) / (w - h);
        angle = std::atan2(u + v, u - v);
    }
    g.size = QSizeF(w, h);
    g.angle = angle;
    const QPointF centre = area.center();
    // The steps apply to the band in reverse order: its centre moves to the origin, it turns
    // there, and it then moves to the centre of the area. In another order it would turn about its
    // corner.
    g.transform.translate(centre.x(), centre.y());
    // Qt turns clockwise for positive degrees with y pointing down, so the negated angle makes the
    // title rise to the right; right-to-left layouts get the mirror image.
    g.transform.rotate((rightToLeft ? angle : -angle) * 180 / M_PI);
    g.transform.translate(-w / 2, -h / 2);
    // The box starts 2 points higher than the band, which lifts the centred title by 2 points.
    g.titleRect = UXGRCenterInRect(QRectF(0, -2, w, h), titleSize);
    return g;
}

void UXFTStampTileCellView::draw(QPainter &painter)
{
    painter.save();
    // Combined with the painter's current transform, which carries the stamp's position in the
    // tile; replacing it would lose that position.
    painter.setTransform(m_Transform, true);
    painter.setPen(UX::defaultPen(m_Color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(m_Path);
    UX::drawText(painter, [&] { UX::drawInMeasuredRect(m_Title, &painter, m_TitleRect); });
    painter.restore();
}

/*
 * Shows whether the station is attached to a central server and lets the user attach or detach it
 * with one check box. The agent's state updates, the page's loading and its appearing all lead to
 * reset(), which turns the agent's state into a status, fills the status box and sets the page
 * height. A click on the check box opens the connection or the disconnection sheet, and the
 * sheet's result either stands or puts the check box back. Secrets take a separate path: the
 * configuration reports what the store kept, which goes to the note in the box and, if it concerns
 * the same secrets, to the open connection sheet.
 */
#include "UX/preferences/pages/UXHQAgentPreferencesPageController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRWhileAlive.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXPainting.h"
#include "schema/hqagent_appinfo.pb.h"

#include <QPainter>

#include <cmath>

UX_PREFERENCES_PAGE(UXHQAgentPreferencesPageIdentifier, UXHQAgentPreferencesPageController)

namespace {

constexpr double kSwitchHeight = 22;
constexpr double kBoxGap = 16;
constexpr double kBoxIndent = 20;
constexpr double kBoxPadding = 12;
constexpr double kStatusRowHeight = 20;
constexpr double kCommentGap = 8;
// The margin and the indent are taken off on both sides, so the box is centred on the page.
constexpr double kBoxWidth = UXPreferencesPageWidth - 2 * (UXPreferencesPageControllerPro::kMargin + kBoxIndent);
// Above the box: margin, switch, gap; below it: margin, bottom strip.
constexpr double kBoxTop = UXPreferencesPageControllerPro::kMargin + kSwitchHeight + kBoxGap;
constexpr double kHeightConstant =
    kBoxTop + UXPreferencesPageControllerPro::kMargin + UXPreferencesPageControllerPro::kBottomBarHeight;

const QString kRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");

} // namespace

// The status box: a rounded frame with the status image, the status word,
// the server's endpoint and the comment below them. Flipped: rows top down.
class UXHQAgentPreferencesPageController::StatusBox : public UXView
{
public:
    explicit StatusBox(const QRectF &frame) : UXView(frame)
    {
        status = UX::makePreferencesLabel(QRectF(), QString());
        status->setFont(UX::boldSystemFontOfSize(13));
        addSubview(status);
        endpoint = UX::makePreferencesLabel(QRectF(), QString(), UXTextAlignmentRight);
        endpoint->setFont(UX::systemFontOfSize(12));
        endpoint->setLineBreakMode(UXLineBreakByTruncatingMiddle);
        addSubview(endpoint);
        comment = new UXHQConnectionStatusCommentTextField;
        addSubview(comment);
        note = UX::makePreferencesLabel(QRectF(), QString());
        note->setFont(UX::systemFontOfSize(11));
        note->setColor(UX::velkaPopoverErrorColor());
        note->setLineBreakMode(UXLineBreakByWordWrapping);
        note->setHidden(true);
        addSubview(note);
    }

    // The note's height at the box's width; 0 while it has no text.
    double noteHeight(double width) const
    {
        // fittingHeight() and layout() take 0 to mean that there is no note and leave out its gap
        // or hide it, so an empty title must not be measured as a line of text.
        if (note->title().isEmpty())
            return 0;
        // Rounded up so that a fraction of a point does not cut the last line: 26.2 becomes 27.
        return std::ceil(
            UX::boundingRectWithSize(note->attributedTitle(), QSizeF(width, UXTextLayoutUnlimited)).height());
    }

    bool isFlipped() const override { return true; }

    // Must add up the same rows as layout(), or the note runs out of the frame. With a comment 30
    // high and a note 15 high it gives 24 + 20 + (8 + 30) + (8 + 15) = 105; layout() puts that
    // note at 78, so it ends at 93 with the bottom padding of 12 left. With neither text the box
    // is 44 high.
    double fittingHeight() const
    {
        const double text = comment->fittingHeight(frame().width() - 2 * kBoxPadding);
        const double notes = noteHeight(frame().width() - 2 * kBoxPadding);
        return 2 * kBoxPadding + kStatusRowHeight + (text > 0 ? kCommentGap + text : 0) +
               (notes > 0 ? kCommentGap + notes : 0);
    }

    // The 16-point image is centred in the 20-point status row, at y = 12 + 2 = 14. The rectangle
    // is mirrored here because the image is painted in drawRect() and is no subview that could be
    // mirrored by its frame.
    QRectF imageRect() const
    {
        return invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(kBoxPadding, kBoxPadding + (kStatusRowHeight - 16) / 2, 16, 16));
    }

    void setImage(const QImage &newImage)
    {
        image = newImage;
        setNeedsDisplay();
    }

    QImage image;
    UXLabel *status = nullptr;
    UXLabel *endpoint = nullptr;
    UXHQConnectionStatusCommentTextField *comment = nullptr;
    UXLabel *note = nullptr; // what the secret store did not keep

protected:
    void layout() override
    {
        const double width = bounds().width();
        // The word starts at x = 34, 6 points after the image's end at 28, and may run to 254; the
        // endpoint starts at 262 and takes the rest of the row.
        status->setFrame(invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(kBoxPadding + 22, kBoxPadding, 220, kStatusRowHeight)));
        endpoint->setFrame(invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(kBoxPadding + 250, kBoxPadding, width - 2 * kBoxPadding - 250, kStatusRowHeight)));
        const double text = comment->fittingHeight(width - 2 * kBoxPadding);
        comment->setFrame(QRectF(kBoxPadding, kBoxPadding + kStatusRowHeight + kCommentGap,
                                 width - 2 * kBoxPadding, text));
        const double notes = noteHeight(width - 2 * kBoxPadding);
        // The comment's gap counts only when there is a comment; without one the note moves up to
        // y = 40, right under the status row.
        note->setFrame(QRectF(kBoxPadding, kBoxPadding + kStatusRowHeight + (text > 0 ? kCommentGap + text : 0) +
                                               kCommentGap,
                              width - 2 * kBoxPadding, notes));
        note->setHidden(notes <= 0);
    }

    void drawRect(QPainter &painter, const QRectF &) override
    {
        // The half-point inset keeps the 1-point border, which is drawn half on each side of the
        // path, inside the bounds.
        const QPainterPath path = UX::bezierPathWithRoundedRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        UX::fillPath(painter, path, UX::velkaPreferencesGroupBoxFillColor());
        painter.strokePath(path, UX::defaultPen(UX::velkaPreferencesGroupBoxBorderColor(), 1));
        // The image is null until the first setStatus().
        if (!image.isNull())
            UX::drawInRect(painter, image, imageRect(), 1.0);
    }
};

// Both sheets are made once with the page and reused for its whole life, so what belongs to a
// single opening is told apart by m_SheetOpening and m_SheetSecretsSerial.
UXHQAgentPreferencesPageController::UXHQAgentPreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXHQAgentPreferencesPageIdentifier, services)
    , m_ConnectionSheet(std::make_unique<UXHQAgentConnectionSheetController>(services.configD))
    , m_DisconnectionSheet(std::make_unique<UXHQAgentDisconnectionSheetController>(services.configD))
{
    setTitle(UX::localizedString("Mode"));
}

UXHQAgentPreferencesPageController::~UXHQAgentPreferencesPageController()
{
    m_Slot.clear();
}

// Null without a configuration daemon; callers check the result and treat a missing agent as a
// stopped one.
std::shared_ptr<KRHqAgent> UXHQAgentPreferencesPageController::agent() const
{
    return services().configD ? services().configD->hqAgent() : nullptr;
}

// The page starts without the status box, so the gap above the box is left out as well; _hideBox()
// uses the same height.
double UXHQAgentPreferencesPageController::initialContentHeight() const
{
    return kHeightConstant - kBoxGap;
}

void UXHQAgentPreferencesPageController::loadContent(UXView &view)
{
    const double height = view.frame().height();
    auto *box = UX::makePreferencesCheckBox(
        QRectF(kMargin + kBoxIndent, height - kMargin - kSwitchHeight, 440, kSwitchHeight),
        UX::localizedString("Enable central protection"));
    {
        UXParagraphStyle paragraph;
        paragraph.alignment = Qt::AlignLeft;
        box->setAttributedTitle(UXAttributedString(
            box->title(), {{NSFontAttributeName, UX::systemFontOfSize(13)},
                           {NSForegroundColorAttributeName, UX::velkaPreferencesControlTitleColor()},
                           {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}}));
    }
    box->setTarget(this, &UXHQAgentPreferencesPageController::enableHQConnectionChecked);
    // The margin below the control is the one that gives, so the control keeps its distance from
    // the top edge when the content height changes.
    box->setAutoresizingMask(UXViewMinYMargin);
    view.addSubview(box);
    m_EnableCheckbox = box;

    // The height of 60 is only a start value; updateHeight() replaces it with the fitting height
    // before the box is shown.
    auto *status = new StatusBox(QRectF(kMargin + kBoxIndent, height - kBoxTop - 60, kBoxWidth, 60));
    status->setAutoresizingMask(UXViewMinYMargin);
    status->setHidden(true);
    view.addSubview(status);
    m_StatusBox = status;
    // These three point at the box's own children, so they are usable only as long as the box
    // exists.
    m_StatusLabel = status->status;
    m_ServerAddressLabel = status->endpoint;
    m_CommentLabel = status->comment;
}

void UXHQAgentPreferencesPageController::pageDidLoad()
{
    UXProtectedPreferencesPageController::pageDidLoad();
    if (const auto proxy = agent()) {
        m_Slot += proxy->subscribeToStateUpdate(KR::whileAlive(this, [](const auto &self, KRComponent *) {
            self->reset();
        }));
    }
    if (config()) {
        m_Slot += config()->subscribeToHqConnectionSecretsKept(
            KR::whileAlive(this, &UXHQAgentPreferencesPageController::secretsKeptDidChange));
        // Read now so that the sheet opens with them, without waiting.
        config()->loadHqConnectionSettings(nullptr);
    }
    // Shows the present state at once instead of waiting for the agent's first update.
    reset();
}

// The note on the page follows every answer. The sheet is told only while it is open and the
// serial is still the one noted at its opening; with another serial the answer concerns other
// secrets than those the form was filled from.
void UXHQAgentPreferencesPageController::secretsKeptDidChange()
{
    if (!config())
        return;
    const KRHQAgentSettings::KeychainKept kept = config()->hqConnectionSecretsKept();
    showSecretsKept(kept);
    if (m_ConnectionSheet->isShown() && m_SheetSecretsSerial == config()->hqConnectionSecretsSerial())
        m_ConnectionSheet->secretsKeptDidChange(kept);
}

void UXHQAgentPreferencesPageController::terminate()
{
    UXProtectedPreferencesPageController::terminate();
    // Ends the subscriptions already here, so a page that lives on after terminate() is not reset
    // by later updates.
    m_Slot.clear();
}

void UXHQAgentPreferencesPageController::viewDidAppear()
{
    UXProtectedPreferencesPageController::viewDidAppear();
    reset();
}

// Only the check box is locked; the status stays readable. Before the content is loaded there is
// no check box to lock.
void UXHQAgentPreferencesPageController::setLocked(bool locked)
{
    if (m_EnableCheckbox)
        m_EnableCheckbox->setEnabled(!locked);
}

// Depends on its arguments alone. An error outranks the state, so a starting agent with an error
// gives Error, not Connecting. Pending counts only once the agent has started: started and pending
// gives Waiting. A stopped agent without an error, or one in a state not named here, gives Hidden.
UXHQConnectionStatus UXHQAgentPreferencesPageController::connectionStatusFor(quint64 state, bool hasError,
                                                                             bool pendingOnServer)
{
    if (hasError)
        return UXHQConnectionStatus::Error;
    if (state == KRComponentStateStarting)
        return UXHQConnectionStatus::Connecting;
    if (state == KRComponentStateStarted)
        return pendingOnServer ? UXHQConnectionStatus::Waiting : UXHQConnectionStatus::Connected;
    return UXHQConnectionStatus::Hidden;
}

void UXHQAgentPreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    // reset() can be called before loadContent() has made the views it fills.
    if (!isViewLoaded() || !m_StatusBox)
        return;
    const auto proxy = agent();
    const quint64 state = proxy ? proxy->state() : quint64(KRComponentStateStopped);
    const KRErrorOpt error = proxy ? proxy->connectionError() : std::nullopt;
    switch (connectionStatusFor(state, error.has_value(), proxy && proxy->isPendingOnServer())) {
    case UXHQConnectionStatus::Error:
        // Error is returned only when has_value() was passed as true, so the optional holds a
        // value here.
        _showError(*error);
        break;
    case UXHQConnectionStatus::Connecting:
        _showConnecting();
        break;
    case UXHQConnectionStatus::Waiting:
        _showWaiting();
        break;
    case UXHQConnectionStatus::Connected:
        _showConnected(true);
        break;
    case UXHQConnectionStatus::Hidden:
        // The status texts are left as they were; whether the box shows is decided further down,
        // by the state and not by this status.
        break;
    }
    const std::optional<QString> endpoint = state != KRComponentStateStopped && proxy ? proxy->connectionEndpoint()
                                                                                      : std::nullopt;
    m_ServerAddressLabel->setTitle(endpoint.value_or(QString()));
    m_StatusBox->note->setTitle(config() ? UXHQAgentConnectionSheetController::notKeptText(
                                               config()->hqConnectionSecretsKept())
                                         : QString());
    _hideBox(state == KRComponentStateStopped);
    if (m_IsConnectionStatusVisible)
        updateHeight(); // the note may have changed alone
    // On for every state but stopped, so the check box is already on while the station is
    // connecting or waiting for approval.
    m_EnableCheckbox->setState(state != KRComponentStateStopped ? 1 : 0);
}

// The image argument is the ending of the resource name: "red" loads i16_connection_status_red.
void UXHQAgentPreferencesPageController::setStatus(const QString &image, const QString &word)
{
    m_StatusImageName = image;
    m_StatusBox->setImage(UX::imageNamed(QStringLiteral("i16_connection_status_") + image));
    m_StatusLabel->setTitle(word);
}

void UXHQAgentPreferencesPageController::_showError(const KRError &error)
{
    m_ShownStatus = UXHQConnectionStatus::Error;
    setStatus(QStringLiteral("red"), UX::localizedString("Error"));
    _setAttributedConnectionStatus(_preprocessErrorComment(error));
}

void UXHQAgentPreferencesPageController::_showConnecting()
{
    m_ShownStatus = UXHQConnectionStatus::Connecting;
    setStatus(QStringLiteral("yellow"), UX::localizedString("Pending"));
    _setConnectionStatus(UX::localizedString(QStringLiteral("Connecting to server\u2026")));
}

void UXHQAgentPreferencesPageController::_showWaiting()
{
    m_ShownStatus = UXHQConnectionStatus::Waiting;
    setStatus(QStringLiteral("yellow"), UX::localizedString("Pending"));
    _setConnectionStatus(UX::localizedString("Waiting for approval from anti-virus network administrator"));
}

// The argument changes only the colour of the image, to yellow when false; the word and the
// comment stay the same. reset() passes true.
void UXHQAgentPreferencesPageController::_showConnected(bool green)
{
    m_ShownStatus = UXHQConnectionStatus::Connected;
    setStatus(green ? QStringLiteral("green") : QStringLiteral("yellow"), UX::localizedString("Connected"));
    _setConnectionStatus(UX::localizedString("Connected to anti-virus network"));
}

// An error whose code is a known HQError already says what is wrong, so its text is shown with its
// own suggestion after a space: "Wrong key." and "Check it." give "Wrong key. Check it." Any other
// error is put into a request to report it, followed by the support text on a new line.
UXAttributedString UXHQAgentPreferencesPageController::_preprocessErrorComment(const KRError &error)
{
    UXAttributedString comment;
    if (vk::HQError_IsValid(KR::vkHQErrorCode(error))) {
        QString text = error.localizedDescription();
        const QString suggestion = error.userInfo().value(kRecoverySuggestionKey).toString();
        if (!suggestion.isEmpty())
            text += QLatin1Char(' ') + suggestion;
        comment.appendString(text);
    } else {
        // The daemon's text stays plain: only our own text carries markup.
        comment.appendString(UX::localizedString("Please help us fix this by sending error data to Velka Labs: '%@'",
                                                 error.localizedDescription()) +
                             QLatin1Char('\n'));
        comment.appendAttributedString(UX::attributedStringWithPreprocessedURLs(
            UXHQAgentConnectionSheetController::_localizedRecoverySuggestion()));
    }
    return UXHQConnectionStatusCommentTextField::styledText(comment);
}

void UXHQAgentPreferencesPageController::_setConnectionStatus(const QString &comment)
{
    m_CommentLabel->setComment(comment);
    updateHeight();
}

void UXHQAgentPreferencesPageController::_setAttributedConnectionStatus(const UXAttributedString &comment)
{
    m_CommentLabel->setAttributedComment(comment);
    updateHeight();
}

// Keeps the top edge of the box at kBoxTop below the page's top and lets it grow downwards, so y
// depends on both the page height and the box height. Call it after any change to the comment or
// the note.
void UXHQAgentPreferencesPageController::updateHeight()
{
    UXView *page = view();
    const double boxHeight = m_StatusBox->fittingHeight();
    QRectF frame(kMargin + kBoxIndent, page->frame().height() - kBoxTop - boxHeight, kBoxWidth, boxHeight);
    m_StatusBox->setFrame(page->invertLayoutRectIfDirectionIsRightToLeft(frame));
    // The texts may have changed while the frame came out the same, so the layout is asked for
    // explicitly.
    m_StatusBox->setNeedsLayout();
    // A hidden box must not stretch the page. A visible one 82 high gives kHeightConstant + 82.
    if (m_IsConnectionStatusVisible)
        setContentHeight(boxHeight + kHeightConstant);
}

void UXHQAgentPreferencesPageController::_hideBox(bool hide)
{
    // Set before updateHeight(), which reads it to decide whether the page height follows the box.
    m_IsConnectionStatusVisible = !hide;
    m_StatusBox->setHidden(hide);
    if (hide)
        setContentHeight(kHeightConstant - kBoxGap);
    else
        updateHeight();
}

void UXHQAgentPreferencesPageController::setConnectionStatusVisible(bool visible)
{
    // Skips the work when nothing changes. reset() calls _hideBox() directly instead, so there the
    // height is set every time.
    if (visible == m_IsConnectionStatusVisible)
        return;
    _hideBox(!visible);
}

// The click has already changed the check box when this runs, so each way out that does not change
// the connection has to put it back.
void UXHQAgentPreferencesPageController::enableHQConnectionChecked()
{
    UXBaseWindow *window = pageWindow();
    const bool on = m_EnableCheckbox->state() == 1;
    if (!window) {
        // Without a window no sheet can ask the user, so the click is undone.
        m_EnableCheckbox->setState(on ? 0 : 1);
        return;
    }
    if (on) {
        // What is known now; secrets the store has not given yet follow.
        const bool known = config() && config()->hasHqConnectionSecrets();
        const KRHQAgentSettings stored = config() ? config()->hqConnectionSettings() : KRHQAgentSettings();
        // While the secrets are not known yet, nothing can be said about what was kept, and the
        // sheet gets the default value.
        const KRHQAgentSettings::KeychainKept kept =
            known ? config()->hqConnectionSecretsKept() : KRHQAgentSettings::KeychainKept();
        // The new number and the serial are noted before the sheet opens, so that the callbacks
        // below can tell whether an answer still belongs to this opening and to these secrets.
        const quint64 opening = ++m_SheetOpening;
        m_SheetSecretsSerial = config() ? config()->hqConnectionSecretsSerial() : 0;
        m_ConnectionSheet->beginSheetForWindow(window, stored, KR::whileAlive(this, [](
                const auto &self, const std::optional<KRHQAgentSettings> &settings) {
            if (settings) {
                // The box appears right after the connect, without waiting for the agent's next
                // state update.
                self->setConnectionStatusVisible(true);
                // The note follows the store's answers (secretsKeptDidChange).
                if (self->config())
                    self->config()->setHqConnectionSettings(*settings);
            } else {
                // No settings means Cancel, a failure or an end from outside: the station was not
                // attached, so the check box goes back to off.
                self->setConnectionStatusVisible(false);
                self->m_EnableCheckbox->setState(0);
            }
        }), kept);
        // Asked for only after the sheet has opened, because opening fills the form and the loaded
        // secrets then complete it.
        if (config() && !known) {
            config()->loadHqConnectionSettings(KR::whileAlive(this, [opening](const auto &self,
                                                                              const KRHQAgentSettings &loaded) {
                // Both checks are needed. If the user closes the sheet opened as 1 and opens it
                // again as 2, the answer for 1 is dropped by its number; if the secrets were
                // replaced during the same opening, the serial no longer matches.
                if (opening == self->m_SheetOpening && self->config() &&
                    self->m_SheetSecretsSerial == self->config()->hqConnectionSecretsSerial())
                    self->m_ConnectionSheet->secretsDidLoad(loaded);
            }));
        }
    } else {
        // With 1 the check box is already off and only the box has to go. Cancel (0) and a failure
        // (-1001) leave the station attached, so the check box is switched on again.
        m_DisconnectionSheet->beginSheetForWindow(window, KR::whileAlive(this, [](const auto &self, long returnCode) {
            if (returnCode == 1)
                self->setConnectionStatusVisible(false);
            else
                self->m_EnableCheckbox->setState(1);
        }));
    }
    // Reached as soon as either sheet has been started, not when it ends.
    extendPermissions();
}

UXView *UXHQAgentPreferencesPageController::connectionStatusBox() const
{
    return m_StatusBox.data();
}

// Null until the content is loaded.
UXLabel *UXHQAgentPreferencesPageController::secretsNoteLabel() const
{
    return m_StatusBox ? m_StatusBox->note : nullptr;
}

// Changes only the note, leaving the status and the check box alone. An empty text takes the
// note's row away and the box shrinks. While the box is hidden only the text is stored, and
// _hideBox() measures it when the box is shown.
void UXHQAgentPreferencesPageController::showSecretsKept(const KRHQAgentSettings::KeychainKept &kept)
{
    if (!m_StatusBox)
        return;
    m_StatusBox->note->setTitle(UXHQAgentConnectionSheetController::notKeptText(kept));
    if (m_IsConnectionStatusVisible)
        updateHeight();
}

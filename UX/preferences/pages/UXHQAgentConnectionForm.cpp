/*
 * Builds and lays out the sheet in which the user enters the server address, key file and station
 * options for connecting to a central protection server. The constructor creates the controls
 * once; _resizeWindow then works out the height from what is showing and calls layoutForm, which
 * places the rows from the top down. Both read the same flags and note text and must add up the
 * same gaps. The setters for the hint and the note resize by themselves, while
 * _hideAdditionalOptions leaves that to its caller. lockForm returns the state that restoreForm
 * needs afterwards.
 */
#include "UX/preferences/pages/UXHQAgentConnectionForm.h"

#include "KR/hq/KRHQAgentSettings.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXNumberFormatter.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"

#include <QLineEdit>

#include <cmath>

namespace {

constexpr double kSheetWidth = 460;
constexpr double kMargin = 20;
constexpr double kRowHeight = 22;
constexpr double kRowGap = 10;
constexpr double kWellHeight = 84;
constexpr double kLabelWidth = 150;
constexpr double kButtonWidth = 96;
constexpr double kButtonHeight = 28;
constexpr double kButtonsBottom = 14;
// Controls start at 20 + 150 + 8 = 178 and are 460 - 20 - 178 = 262 wide, so they end at 440, the
// right margin.
constexpr double kControlX = kMargin + kLabelWidth + 8;
constexpr double kControlWidth = kSheetWidth - kMargin - kControlX;
constexpr double kHintGap = 4;

QColor labelColorOn()
{
    return UX::velkaPreferencesControlTitleColor();
}

QColor labelColorOff()
{
    return UX::velkaPreferencesControlDisabledTitleColor();
}

UXLabel *makeLabel(const QString &title, UXTextAlignment alignment = UXTextAlignmentLeft)
{
    // The frame is a placeholder; layoutForm sets the real one.
    auto *label = UX::makePreferencesLabel(QRectF(0, 0, 10, kRowHeight), title, alignment);
    label->setHcenterAlignment(false);
    return label;
}

void addModes(UXPopUpButton &popUp)
{
    // The tags are the connection mode values themselves, so a selected tag needs no lookup to
    // become a mode.
    popUp.addItemWithTitle(UX::localizedString("Server default"), KRHQConnectionModeNotSet);
    popUp.addItemWithTitle(UX::localizedString("On"), KRHQConnectionModeOn);
    popUp.addItemWithTitle(UX::localizedString("Off"), KRHQConnectionModeOff);
    popUp.selectItemWithTag(KRHQConnectionModeNotSet);
}

} // namespace

UXHQAgentConnectionForm::UXHQAgentConnectionForm()
{
    buildSheet();
}

UXHQAgentConnectionForm::~UXHQAgentConnectionForm()
{
    // The form owns the window it made with new in buildSheet.
    delete m_SheetWindow;
}

QString UXHQAgentConnectionForm::publicKeyHintText()
{
    return UX::localizedString(
        "A certificate alone is not enough: add the server's public key file to connect.");
}

QList<UXTextField *> UXHQAgentConnectionForm::textFields() const
{
    return {m_ServerAddressField.data(), m_ServerPortField.data(), m_StationIDField.data(),
            static_cast<UXTextField *>(m_StationPasswordField.data())};
}

void UXHQAgentConnectionForm::buildSheet()
{
    // The height of 300 is provisional and lasts until the first _resizeWindow.
    m_SheetWindow = new UXBaseWindow(QRectF(0, 0, kSheetWidth, 300), UXWindowStyleMaskBorderless);
    m_SheetWindow->setBackgroundColor(UX::velkaWindowBackgroundColor());
    auto *content = new UXPreferencesSheetBackgroundView(QRectF(0, 0, kSheetWidth, 300));
    m_SheetWindow->setContentView(content);
    m_Content = content;

    m_TitleLabel = makeLabel(UX::localizedString("Connect to central protection server"));
    m_TitleLabel->setFont(UX::boldSystemFontOfSize(13));
    m_ServerAddressLabel = makeLabel(UX::localizedString("Server:"), UXTextAlignmentRight);
    m_ServerAddressField = new UXTextField;
    m_ServerAddressField->setPlaceholderString(UX::localizedString("Address"));
    m_PortSeparator = makeLabel(QStringLiteral(":"));
    m_ServerPortField = new UXTextField;
    m_ServerPortField->setFormatter(new UXNumberFormatter);
    m_CertificateLabel = makeLabel(UX::localizedString("Server public key or settings file:"));
    m_CertificateFileWell = new UXCertificateWell;
    m_CertificateFileWell->setEnabled(true);
    m_PublicKeyHintLabel = makeLabel(publicKeyHintText());
    m_PublicKeyHintLabel->setFont(UX::systemFontOfSize(11));
    m_PublicKeyHintLabel->setColor(UX::velkaPopoverErrorColor());
    m_PublicKeyHintLabel->setLineBreakMode(UXLineBreakByWordWrapping);
    // The same width, 420, at which lineHeight measures; with another one the text could wrap to
    // more lines than its row has room for.
    m_PublicKeyHintLabel->setPreferredMaxLayoutWidth(kSheetWidth - 2 * kMargin);
    m_PublicKeyHintLabel->setHidden(true);
    m_SecretsNoteLabel = makeLabel(QString());
    m_SecretsNoteLabel->setFont(UX::systemFontOfSize(11));
    m_SecretsNoteLabel->setColor(UX::velkaPopoverErrorColor());
    m_SecretsNoteLabel->setLineBreakMode(UXLineBreakByWordWrapping);
    m_SecretsNoteLabel->setPreferredMaxLayoutWidth(kSheetWidth - 2 * kMargin);
    m_SecretsNoteLabel->setHidden(true);
    m_DiscloseButton = new UXDisclosureTriangle;
    m_DiscloseButtonTitle = makeLabel(UX::localizedString("Station options"));
    m_StationIDLabel = makeLabel(UX::localizedString("Station ID:"), UXTextAlignmentRight);
    m_StationIDField = new UXTextField;
    m_StationPasswordLabel = makeLabel(UX::localizedString("Password:"), UXTextAlignmentRight);
    m_StationPasswordField = new UXSecureTextField;
    // Takes Qt's standard edit menu, with its copy and paste items, off the password field.
    m_StationPasswordField->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    m_CompressionLabel = makeLabel(UX::localizedString("Compression:"), UXTextAlignmentRight);
    m_CompressionPopUp = new UXPopUpButton;
    addModes(*m_CompressionPopUp);
    m_EncriptionLabel = makeLabel(UX::localizedString("Encryption:"), UXTextAlignmentRight);
    m_EncriptionPopUp = new UXPopUpButton;
    addModes(*m_EncriptionPopUp);
    m_ConnectAsNewbieCheckbox = new UXCheckBox;
    {
        // Its own title again, left-aligned, 13 points, in the pages' title colour.
        UXParagraphStyle paragraph;
        paragraph.alignment = Qt::AlignLeft;
        m_ConnectAsNewbieCheckbox->setAttributedTitle(
            UXAttributedString(UX::localizedString("Connect as a new station"),
                               {{NSFontAttributeName, UX::systemFontOfSize(13)},
                                {NSForegroundColorAttributeName, UX::velkaPreferencesControlTitleColor()},
                                {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}}));
    }
    m_CancelButton = new UXPushButton(QRectF(0, 0, kButtonWidth, kButtonHeight));
    m_CancelButton->setTitle(UX::localizedString("Cancel"));
    m_CancelButton->setKeyEquivalent(UXKeyEquivalentEscape);
    m_ConnectButton = new UXPushButton(QRectF(0, 0, kButtonWidth, kButtonHeight));
    m_ConnectButton->setTitle(UX::localizedString("Connect"));
    m_ConnectButton->setStyle(UXButtonStyleGreen);
    m_ConnectButton->setKeyEquivalent(UXKeyEquivalentReturn);
    // Typing goes to the address at once.
    m_SheetWindow->setInitialFirstResponder(m_ServerAddressField);

    // The controls that start hidden are added too, so showing a row later takes only setHidden
    // and a new layout.
    for (UXView *view : std::initializer_list<UXView *>{
             m_TitleLabel, m_ServerAddressLabel, m_ServerAddressField, m_PortSeparator, m_ServerPortField,
             m_CertificateLabel, m_CertificateFileWell, m_PublicKeyHintLabel, m_SecretsNoteLabel, m_DiscloseButton, m_DiscloseButtonTitle, m_StationIDLabel,
             m_StationIDField, m_StationPasswordLabel, m_StationPasswordField, m_CompressionLabel,
             m_CompressionPopUp, m_EncriptionLabel, m_EncriptionPopUp, m_ConnectAsNewbieCheckbox, m_CancelButton,
             m_ConnectButton})
        content->addSubview(view);
}

// The form, top down, in the sheet's current height; mirrored in right to left.
void UXHQAgentConnectionForm::layoutForm()
{
    UXView &content = *m_Content;
    const double height = content.frame().height();
    double top = kMargin;
    // top counts down from the upper edge while y grows upwards: in a sheet 288 high the title, at
    // top 20 and 22 high, gets y 288 - 20 - 22 = 246. top is captured by reference, so each call
    // uses the value reached so far.
    auto place = [&](UXView *view, double x, double width, double rowHeight) {
        view->setFrame(content.invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(x, height - top - rowHeight, width, rowHeight)));
    };
    place(m_TitleLabel, kMargin, kSheetWidth - 2 * kMargin, kRowHeight);
    top += kRowHeight + kRowGap + 4;
    place(m_ServerAddressLabel, kMargin, kLabelWidth, kRowHeight);
    // Address and port share one row: the address spans 178 to 358, the colon 362 to 370 and the
    // port 374 to 440.
    place(m_ServerAddressField, kControlX, kControlWidth - 82, kRowHeight);
    place(m_PortSeparator, kControlX + kControlWidth - 78, 8, kRowHeight);
    place(m_ServerPortField, kControlX + kControlWidth - 66, 66, kRowHeight);
    top += kRowHeight + kRowGap;
    place(m_CertificateLabel, kMargin, kSheetWidth - 2 * kMargin, kRowHeight);
    top += kRowHeight + 4;
    place(m_CertificateFileWell, kMargin, kSheetWidth - 2 * kMargin, kWellHeight);
    top += kWellHeight;
    // The gaps and heights of these two optional rows must match rowsUnderWellHeight, or the rows
    // below would come too near the buttons or leave a hole above them.
    if (m_PublicKeyHintShown) {
        top += kHintGap;
        const double hint = publicKeyHintHeight();
        place(m_PublicKeyHintLabel, kMargin, kSheetWidth - 2 * kMargin, hint);
        top += hint;
    }
    if (!m_SecretsNote.isEmpty()) {
        top += kHintGap;
        const double note = lineHeight(*m_SecretsNoteLabel);
        place(m_SecretsNoteLabel, kMargin, kSheetWidth - 2 * kMargin, note);
        top += note;
    }
    top += kRowGap;
    place(m_DiscloseButton, kMargin, 13, 13);
    // The title row is 22 high and the triangle 13, so the title starts 4 higher to line up their
    // middles: 208 + 6.5 = 214.5 against 204 + 11 = 215 when nothing shows under the well.
    top -= 4;
    place(m_DiscloseButtonTitle, kMargin + 18, 300, kRowHeight);
    top += kRowHeight;
    // While the options are closed their controls keep their old frames, which does not show
    // because they are hidden.
    if (m_OptionsShown) {
        top += kRowGap;
        const std::pair<UXView *, UXView *> rows[] = {{m_StationIDLabel, m_StationIDField},
                                                      {m_StationPasswordLabel, m_StationPasswordField},
                                                      {m_CompressionLabel, m_CompressionPopUp},
                                                      {m_EncriptionLabel, m_EncriptionPopUp}};
        for (const auto &[label, control] : rows) {
            place(label, kMargin, kLabelWidth, kRowHeight);
            // A pop-up is 2 higher than its row, but the step stays 32, which leaves 8 before the
            // next row.
            place(control, kControlX, kControlWidth, control == m_CompressionPopUp || control == m_EncriptionPopUp
                                                         ? 24.0
                                                         : kRowHeight);
            top += kRowHeight + kRowGap;
        }
        place(m_ConnectAsNewbieCheckbox, kControlX, kControlWidth, 20);
        top += 20;
    }
    (void)top;
    // Only x and size last from these two calls, as the loop below replaces y. Before mirroring,
    // Cancel spans 236 to 332 and Connect 344 to 440.
    place(m_CancelButton, kSheetWidth - kMargin - 2 * kButtonWidth - 12, kButtonWidth, kButtonHeight);
    place(m_ConnectButton, kSheetWidth - kMargin - kButtonWidth, kButtonWidth, kButtonHeight);
    // The buttons sit on the bottom edge whatever the rows above take.
    for (UXView *button : {static_cast<UXView *>(m_CancelButton), static_cast<UXView *>(m_ConnectButton)}) {
        QRectF frame = button->frame();
        // moveTop sets the smaller y, which is the lower edge here, and keeps the size and the
        // mirrored x.
        frame.moveTop(kButtonsBottom);
        button->setFrame(frame);
    }
}

void UXHQAgentConnectionForm::_resizeWindow()
{
    // The steps of layoutForm down to the end of the disclosure title, 226 in all; a gap or row
    // changed there has to change here too.
    const double form = kMargin + kRowHeight + kRowGap + 4 + kRowHeight + kRowGap + kRowHeight + 4 + kWellHeight +
                        kRowGap + kRowHeight - 4;
    // A gap of 10, four rows of 32 and the check box of 20 make 158.
    const double options = m_OptionsShown ? kRowGap + 4 * (kRowHeight + kRowGap) + 20 : 0;
    // Closed and with nothing under the well this is 226 + 20 + 28 + 14 = 288; with the options
    // open it is 446.
    const double height = form + rowsUnderWellHeight() + options + 20 + kButtonHeight + kButtonsBottom;
    // The window sizes its content; an attached sheet stays where its
    // parent hangs it, and the parent makes room for it.
    m_SheetWindow->setContentSize(QSizeF(kSheetWidth, height));
    // Comes after the resize because layoutForm reads the content's new height to place the rows.
    layoutForm();
}

double UXHQAgentConnectionForm::lineHeight(const UXLabel &label)
{
    // Measured as the label draws it (its intrinsic size rounds down too).
    const UXAttributedString text = label.attributedTitle();
    // Wraps at 420 with no limit on height and rounds up, so a text 27.2 high gets 28 and its last
    // line is not cut.
    return std::ceil(UX::boundingRectWithSize(text, QSizeF(kSheetWidth - 2 * kMargin, UXTextLayoutUnlimited)).height());
}

double UXHQAgentConnectionForm::publicKeyHintHeight() const
{
    return lineHeight(*m_PublicKeyHintLabel);
}

double UXHQAgentConnectionForm::rowsUnderWellHeight() const
{
    // A hint 28 high and a note 14 high give 4 + 28 + 4 + 14 = 50, so the closed sheet grows from
    // 288 to 338; with neither shown the result is 0.
    double height = 0;
    if (m_PublicKeyHintShown)
        height += kHintGap + publicKeyHintHeight();
    if (!m_SecretsNote.isEmpty())
        height += kHintGap + lineHeight(*m_SecretsNoteLabel);
    return height;
}

void UXHQAgentConnectionForm::setSecretsNote(const QString &note)
{
    if (note == m_SecretsNote)
        return;
    // Stored before _resizeWindow, since the height and the layout both test m_SecretsNote. An
    // empty note hides the label and gives its row back.
    m_SecretsNote = note;
    m_SecretsNoteLabel->setTitle(note);
    m_SecretsNoteLabel->setHidden(note.isEmpty());
    _resizeWindow();
}

void UXHQAgentConnectionForm::setPublicKeyHintShown(bool shown)
{
    if (shown == m_PublicKeyHintShown)
        return;
    // Has to change before _resizeWindow, which reads it for the height and again for the layout.
    m_PublicKeyHintShown = shown;
    m_PublicKeyHintLabel->setHidden(!shown);
    _resizeWindow();
}

void UXHQAgentConnectionForm::_hideAdditionalOptions(bool hide)
{
    // Only the flag and the visibility change here. The caller has to follow with _resizeWindow,
    // or the sheet keeps the height and rows of the previous state.
    m_OptionsShown = !hide;
    for (UXView *view : std::initializer_list<UXView *>{
             m_StationIDLabel, m_StationIDField, m_StationPasswordLabel, m_StationPasswordField, m_CompressionLabel,
             m_CompressionPopUp, m_EncriptionLabel, m_EncriptionPopUp, m_ConnectAsNewbieCheckbox})
        view->setHidden(hide);
}

void UXHQAgentConnectionForm::setStationFieldsEnabled(bool enabled)
{
    m_StationIDField->setEnabled(enabled);
    m_StationPasswordField->setEnabled(enabled);
    // The labels are dimmed along with the fields here, whereas lockForm disables the fields
    // directly and leaves the label colours alone.
    setStationLabelsEnabled(enabled);
}

void UXHQAgentConnectionForm::setStationLabelsEnabled(bool enabled)
{
    m_StationIDLabel->setColor(enabled ? labelColorOn() : labelColorOff());
    m_StationPasswordLabel->setColor(enabled ? labelColorOn() : labelColorOff());
}

UXHQAgentConnectionForm::LockedControls UXHQAgentConnectionForm::lockForm()
{
    m_CancelButton->setEnabled(false);
    m_ConnectButton->setEnabled(false);
    m_ServerAddressField->setEnabled(false);
    m_ServerPortField->setEnabled(false);
    m_ConnectAsNewbieCheckbox->setEnabled(false);
    LockedControls locked;
    // These four may already be disabled, so their state is read before they are switched off
    // below. A second lockForm without a restoreForm between them would record all four as off,
    // and restoring from that record would leave them disabled.
    locked.password = m_StationPasswordField->isEnabled();
    locked.stationID = m_StationIDField->isEnabled();
    locked.compression = m_CompressionPopUp->isEnabled();
    locked.encription = m_EncriptionPopUp->isEnabled();
    m_StationPasswordField->setEnabled(false);
    m_StationIDField->setEnabled(false);
    m_CompressionPopUp->setEnabled(false);
    m_EncriptionPopUp->setEnabled(false);
    return locked;
}

void UXHQAgentConnectionForm::restoreForm(const LockedControls &locked)
{
    // These five are enabled whatever their state was before the lock, as nothing is recorded for
    // them.
    m_CancelButton->setEnabled(true);
    m_ConnectButton->setEnabled(true);
    m_ServerAddressField->setEnabled(true);
    m_ServerPortField->setEnabled(true);
    m_ConnectAsNewbieCheckbox->setEnabled(true);
    // A password field that was off when the form was locked was recorded as false and stays off;
    // the same goes for the other three.
    m_StationPasswordField->setEnabled(locked.password);
    m_StationIDField->setEnabled(locked.stationID);
    m_CompressionPopUp->setEnabled(locked.compression);
    m_EncriptionPopUp->setEnabled(locked.encription);
}

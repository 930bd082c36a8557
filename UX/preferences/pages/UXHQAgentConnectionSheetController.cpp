#include "UX/preferences/pages/UXHQAgentConnectionSheetController.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRSmallFile.h"
#include "base/KRWhileAlive.h"
#include "base/NSData+KR.h"
#include "KR/core/KRTimer.h"
#include "KR/hq/KRHQConfigFile.h"
#include "KR/vk/NSError+KRComponent.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/toolkit/UXPreferencesSheetBackgroundView.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/preferences/pages/UXHQConnectionStatusCommentTextField.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/UXAttributedLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/buttons/NSAlert+VLK.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXNumberFormatter.h"
#include "platform/KRApplicationLookup.h"
#include "base/KRScheduler.h"
#include "schema/hqconnection.pb.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QLineEdit>
#include <QStringDecoder>

const QString UXHQAgentConnectionSheetController::kCertificateBeginMarker = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString UXHQAgentConnectionSheetController::kCertificateEndMarker = QStringLiteral("-----END CERTIFICATE-----");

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
constexpr double kControlX = kMargin + kLabelWidth + 8;
constexpr double kControlWidth = kSheetWidth - kMargin - kControlX;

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
    auto *label = UX::makePreferencesLabel(QRectF(0, 0, 10, kRowHeight), title, alignment);
    label->setHcenterAlignment(false);
    return label;
}

void addModes(UXPopUpButton &popUp)
{
    popUp.addItemWithTitle(UX::localizedString("Server default"), KRHQConnectionModeNotSet);
    popUp.addItemWithTitle(UX::localizedString("On"), KRHQConnectionModeOn);
    popUp.addItemWithTitle(UX::localizedString("Off"), KRHQConnectionModeOff);
    popUp.selectItemWithTag(KRHQConnectionModeNotSet);
}

std::optional<qint64> portValue(const QString &text)
{
    bool ok = false;
    const qint64 port = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(port) : std::nullopt;
}

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// One press of Connect: what the form held before it was locked, and the
// one-shot flags of the disconnect and the connect.
struct UXHQAgentConnectionSheetController::ConnectRun
{
    bool passwordEnabled = false;
    bool stationIDEnabled = false;
    bool compressionEnabled = false;
    bool encriptionEnabled = false;
    bool disconnectFinished = false; // the answer or the timer came
    bool connectSent = false;
    std::shared_ptr<KRTimer> disconnectTimer;
};

UXHQAgentConnectionSheetController::UXHQAgentConnectionSheetController(std::shared_ptr<KRConfigD> configD)
    : m_ConfigD(std::move(configD))
{
    buildSheet();
    reset();
}

UXHQAgentConnectionSheetController::~UXHQAgentConnectionSheetController()
{
    if (m_Run && m_Run->disconnectTimer)
        m_Run->disconnectTimer->invalidate();
    m_Run.reset();
    if (m_Shake)
        m_Shake->stop();
    delete m_SheetWindow;
}

QString UXHQAgentConnectionSheetController::logUUID() const
{
    return KRLogUUID("UXHQAgentConnectionSheetController", this);
}

void UXHQAgentConnectionSheetController::buildSheet()
{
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
    m_DiscloseButton = new UXDisclosureTriangle;
    m_DiscloseButton->setTarget(this, &UXHQAgentConnectionSheetController::discloseButtonPressed);
    m_DiscloseButtonTitle = makeLabel(UX::localizedString("Station options"));
    m_DiscloseButtonTitle->setAction([this](UXControl &) { discloseButtonTitlePressed(); });
    m_StationIDLabel = makeLabel(UX::localizedString("Station ID:"), UXTextAlignmentRight);
    m_StationIDField = new UXTextField;
    m_StationPasswordLabel = makeLabel(UX::localizedString("Password:"), UXTextAlignmentRight);
    m_StationPasswordField = new UXSecureTextField;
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
    m_ConnectAsNewbieCheckbox->setTarget(this, &UXHQAgentConnectionSheetController::connectAsNewbieChecked);
    m_CancelButton = new UXPushButton(QRectF(0, 0, kButtonWidth, kButtonHeight));
    m_CancelButton->setTitle(UX::localizedString("Cancel"));
    m_CancelButton->setKeyEquivalent(UXKeyEquivalentEscape);
    m_CancelButton->setTarget(this, &UXHQAgentConnectionSheetController::cancelButtonPressed);
    m_ConnectButton = new UXPushButton(QRectF(0, 0, kButtonWidth, kButtonHeight));
    m_ConnectButton->setTitle(UX::localizedString("Connect"));
    m_ConnectButton->setStyle(UXButtonStyleGreen);
    m_ConnectButton->setTarget(this, &UXHQAgentConnectionSheetController::connectButtonPressed);

    for (UXView *view : std::initializer_list<UXView *>{
             m_TitleLabel, m_ServerAddressLabel, m_ServerAddressField, m_PortSeparator, m_ServerPortField,
             m_CertificateLabel, m_CertificateFileWell, m_DiscloseButton, m_DiscloseButtonTitle, m_StationIDLabel,
             m_StationIDField, m_StationPasswordLabel, m_StationPasswordField, m_CompressionLabel,
             m_CompressionPopUp, m_EncriptionLabel, m_EncriptionPopUp, m_ConnectAsNewbieCheckbox, m_CancelButton,
             m_ConnectButton})
        content->addSubview(view);

    for (UXTextField *field : {m_ServerAddressField.data(), m_ServerPortField.data(), m_StationIDField.data()})
        field->setDelegate(this);
    m_CertificateFileWell->setDelegate(this);
    // Return in a field presses Connect.
    for (UXTextField *field : {m_ServerAddressField.data(), m_ServerPortField.data(), m_StationIDField.data(),
                               static_cast<UXTextField *>(m_StationPasswordField.data())})
        field->setAction([this](UXControl &) {
            if (m_ConnectButton->isEnabled())
                connectButtonPressed();
        });
}

// The form, top down, in the sheet's current height; mirrored in right to left.
void UXHQAgentConnectionSheetController::layoutForm()
{
    UXView &content = *m_Content;
    const double height = content.frame().height();
    double top = kMargin;
    auto place = [&](UXView *view, double x, double width, double rowHeight) {
        view->setFrame(content.invertLayoutRectIfDirectionIsRightToLeft(
            QRectF(x, height - top - rowHeight, width, rowHeight)));
    };
    place(m_TitleLabel, kMargin, kSheetWidth - 2 * kMargin, kRowHeight);
    top += kRowHeight + kRowGap + 4;
    place(m_ServerAddressLabel, kMargin, kLabelWidth, kRowHeight);
    place(m_ServerAddressField, kControlX, kControlWidth - 82, kRowHeight);
    place(m_PortSeparator, kControlX + kControlWidth - 78, 8, kRowHeight);
    place(m_ServerPortField, kControlX + kControlWidth - 66, 66, kRowHeight);
    top += kRowHeight + kRowGap;
    place(m_CertificateLabel, kMargin, kSheetWidth - 2 * kMargin, kRowHeight);
    top += kRowHeight + 4;
    place(m_CertificateFileWell, kMargin, kSheetWidth - 2 * kMargin, kWellHeight);
    top += kWellHeight + kRowGap;
    place(m_DiscloseButton, kMargin, 13, 13);
    top -= 4;
    place(m_DiscloseButtonTitle, kMargin + 18, 300, kRowHeight);
    top += kRowHeight;
    if (m_OptionsShown) {
        top += kRowGap;
        const std::pair<UXView *, UXView *> rows[] = {{m_StationIDLabel, m_StationIDField},
                                                      {m_StationPasswordLabel, m_StationPasswordField},
                                                      {m_CompressionLabel, m_CompressionPopUp},
                                                      {m_EncriptionLabel, m_EncriptionPopUp}};
        for (const auto &[label, control] : rows) {
            place(label, kMargin, kLabelWidth, kRowHeight);
            place(control, kControlX, kControlWidth, control == m_CompressionPopUp || control == m_EncriptionPopUp
                                                         ? 24.0
                                                         : kRowHeight);
            top += kRowHeight + kRowGap;
        }
        place(m_ConnectAsNewbieCheckbox, kControlX, kControlWidth, 20);
        top += 20;
    }
    (void)top;
    place(m_CancelButton, kSheetWidth - kMargin - 2 * kButtonWidth - 12, kButtonWidth, kButtonHeight);
    place(m_ConnectButton, kSheetWidth - kMargin - kButtonWidth, kButtonWidth, kButtonHeight);
    // The buttons sit on the bottom edge whatever the rows above take.
    for (UXView *button : {static_cast<UXView *>(m_CancelButton), static_cast<UXView *>(m_ConnectButton)}) {
        QRectF frame = button->frame();
        frame.moveTop(kButtonsBottom);
        button->setFrame(frame);
    }
}

void UXHQAgentConnectionSheetController::_resizeWindow()
{
    const double form = kMargin + kRowHeight + kRowGap + 4 + kRowHeight + kRowGap + kRowHeight + 4 + kWellHeight +
                        kRowGap + kRowHeight - 4;
    const double options = m_OptionsShown ? kRowGap + 4 * (kRowHeight + kRowGap) + 20 : 0;
    const double height = form + options + 20 + kButtonHeight + kButtonsBottom;
    m_SheetWindow->setContentSize(QSizeF(kSheetWidth, height));
    m_Content->setFrame(QRectF(0, 0, kSheetWidth, height));
    layoutForm();
}

void UXHQAgentConnectionSheetController::_hideAdditionalOptions(bool hide)
{
    m_OptionsShown = !hide;
    for (UXView *view : std::initializer_list<UXView *>{
             m_StationIDLabel, m_StationIDField, m_StationPasswordLabel, m_StationPasswordField, m_CompressionLabel,
             m_CompressionPopUp, m_EncriptionLabel, m_EncriptionPopUp, m_ConnectAsNewbieCheckbox})
        view->setHidden(hide);
}

void UXHQAgentConnectionSheetController::setStationFieldsEnabled(bool enabled)
{
    m_StationIDField->setEnabled(enabled);
    m_StationPasswordField->setEnabled(enabled);
    m_StationIDLabel->setColor(enabled ? labelColorOn() : labelColorOff());
    m_StationPasswordLabel->setColor(enabled ? labelColorOn() : labelColorOff());
}

void UXHQAgentConnectionSheetController::reset()
{
    m_ServerAddressField->setStringValue(QString());
    m_ServerPortField->setStringValue(QString::number(KRHQDefaultServerPort));
    m_CertificateFileWell->setPath(std::nullopt);
    m_CertificateFileWell->_setKeychainID(std::nullopt);
    m_CertificateFileWell->setNeedsDisplay();
    m_StationIDField->setStringValue(QString());
    m_StationPasswordField->setStringValue(QString());
    setStationFieldsEnabled(true);
    m_CertificateData.clear();
    m_PublicKeyData.clear();
    m_ConnectAsNewbieCheckbox->setState(0);
    m_ConnectAsNewbieCheckbox->setEnabled(true);
    m_CompressionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_EncriptionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_CompressionPopUp->setEnabled(true);
    m_EncriptionPopUp->setEnabled(true);
    m_ServerAddressField->setEnabled(true);
    m_ServerPortField->setEnabled(true);
    m_ConnectButton->setEnabled(false);
    m_CancelButton->setEnabled(true);
    m_DiscloseButton->setState(0);
    _hideAdditionalOptions(true);
    _resizeWindow();
}

QString UXHQAgentConnectionSheetController::keychainApplicationName(const KRApplicationLookup &lookup)
{
    if (const auto path = lookup.bundlePathForIdentifier(UXCertificateWell::kKeychainApplicationIdentifier)) {
        const QString name = lookup.displayNameAtPath(*path);
        if (!name.isEmpty())
            return name;
    }
    return UX::localizedString("Secret Service");
}

void UXHQAgentConnectionSheetController::beginSheetForWindow(UXBaseWindow *window, const KRHQAgentSettings &settings,
                                                             Completion completion)
{
    Q_ASSERT_X(window, "UXHQAgentConnectionSheetController::beginSheetForWindow", "no window");
    if (!window)
        return;
    if (m_Session.isOpen())
        endSheet(-1001);
    reset();
    m_ServerAddressField->setStringValue(settings.serverAddress().value_or(QString()));
    m_ServerPortField->setStringValue(QString::number(settings.serverPort()));
    m_ConnectAsNewbieCheckbox->setState(0);
    const QString stationID = settings.stationID().value_or(QString());
    if (!settings.connectAsNewbie() || settings.stationID()) {
        m_StationIDField->setStringValue(stationID);
        m_StationPasswordField->setStringValue(settings.stationPassword().value_or(QString()));
        setStationFieldsEnabled(true);
        if (!stationID.isEmpty()) {
            m_DiscloseButton->setState(1);
            _hideAdditionalOptions(false);
        }
    }
    m_EncriptionPopUp->selectItemWithTag(int(settings.encriptionMode()));
    m_CompressionPopUp->selectItemWithTag(int(settings.compressionMode()));
    m_CertificateData = settings.certificate().value_or(QByteArray());
    m_PublicKeyData = settings.publicKey().value_or(QByteArray());
    // Data from the secret store: the well names the store, not a file.
    if ((!m_CertificateData.isEmpty() || !m_PublicKeyData.isEmpty()) && settings.certificateName()) {
        m_CertificateFileWell->_setKeychainID(keychainApplicationName(KRApplicationLookup::systemLookup()));
        m_CertificateFileWell->setNeedsDisplay();
    }
    _resizeWindow();
    _valueChanged();

    m_Completion = std::move(completion);
    QPointer<UXHQAgentConnectionSheetController> guard(this);
    auto done = std::make_shared<Completion>(m_Completion);
    m_Session.begin(window, m_SheetWindow, [guard, done](long returnCode) {
        std::optional<KRHQAgentSettings> result;
        if (returnCode == 1 && guard)
            result = guard->m_Settings;
        if (*done)
            (*done)(result);
    });
}

void UXHQAgentConnectionSheetController::endSheet(long returnCode)
{
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    m_Session.end(returnCode);
}

void UXHQAgentConnectionSheetController::sheetDidEnd()
{
    m_Completion = nullptr;
    if (m_Shake) {
        m_Shake->stop();
        m_Shake.reset();
    }
    // Ended from outside while connecting: later answers are ignored.
    if (const std::shared_ptr<ConnectRun> run = std::exchange(m_Run, nullptr)) {
        if (run->disconnectTimer)
            run->disconnectTimer->invalidate();
        restoreForm(*run);
    }
    m_StationPasswordField->setStringValue(QString());
    m_StationPasswordField->lineEdit()->clear();
    viewDidDisappear();
}

void UXHQAgentConnectionSheetController::viewDidDisappear()
{
    m_CertificateData.clear();
    m_PublicKeyData.clear();
}

void UXHQAgentConnectionSheetController::cancelButtonPressed()
{
    endSheet(0);
}

void UXHQAgentConnectionSheetController::discloseButtonPressed()
{
    const int state = m_DiscloseButton->state();
    if (state != 0 && state != 1)
        return;
    _hideAdditionalOptions(state == 0);
    _resizeWindow();
}

void UXHQAgentConnectionSheetController::discloseButtonTitlePressed()
{
    m_DiscloseButton->setState(m_DiscloseButton->state() == 1 ? 0 : 1);
    discloseButtonPressed();
}

void UXHQAgentConnectionSheetController::connectAsNewbieChecked()
{
    const int state = m_ConnectAsNewbieCheckbox->state();
    m_StationIDLabel->setColor(state != 0 ? labelColorOff() : labelColorOn());
    m_StationPasswordLabel->setColor(state != 0 ? labelColorOff() : labelColorOn());
    m_StationIDField->setEnabled(state != 1);
    m_StationPasswordField->setEnabled(state != 1);
    if (state == 1) {
        m_StationIDField->setStringValue(QString());
        m_StationPasswordField->setStringValue(QString());
    }
    _valueChanged();
}

void UXHQAgentConnectionSheetController::textFieldDidChanged(UXTextField &)
{
    _valueChanged();
}

bool UXHQAgentConnectionSheetController::isConnectEnabled(const QString &address, const QString &port,
                                                          const QByteArray &certificate, const QByteArray &publicKey)
{
    // The certificate is never sent: only the key lets the agent check the server.
    Q_UNUSED(certificate);
    const auto number = portValue(port);
    return !address.isEmpty() && number && *number > 0 && !publicKey.isEmpty();
}

void UXHQAgentConnectionSheetController::_valueChanged()
{
    m_ConnectButton->setEnabled(isConnectEnabled(m_ServerAddressField->stringValue(),
                                                 m_ServerPortField->stringValue(), m_CertificateData,
                                                 m_PublicKeyData));
}

bool UXHQAgentConnectionSheetController::isValidFile(const QString &path, const QString &beginMarker,
                                                     const QString &endMarker)
{
    KRErrorOpt error;
    const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxWellFileSize, &error, KRSmallFileFollowLinks);
    if (!bytes) {
        KR_LOG_ERROR(QStringLiteral("Failed to validate file at %1: %2!").arg(path, error ? error->description() : QString()));
        return false;
    }
    return isValidData(*bytes, path, beginMarker, endMarker);
}

bool UXHQAgentConnectionSheetController::isValidData(const QByteArray &bytes, const QString &path,
                                                     const QString &beginMarker, const QString &endMarker)
{
    auto fail = [&](const QString &reason) {
        KR_LOG_ERROR(QStringLiteral("Failed to validate file at %1: %2!").arg(path, reason));
        return false;
    };
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(KRError::posix(KRErrorPOSIXBase + EILSEQ).description());
    const qsizetype begin = text.indexOf(beginMarker);
    if (begin < 0)
        return fail(KR::errorWithVKErrorCode(31).description());
    qsizetype position = begin + beginMarker.size();
    while (position < text.size()) {
        const QChar c = text.at(position);
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            break;
        ++position;
    }
    const qsizetype end = endMarker.isEmpty() ? -1 : text.indexOf(endMarker, position);
    if (position >= text.size() || end == position)
        return fail(KR::errorWithVKErrorCode(31).description());
    return true;
}

UXHQAgentConnectionSheetController::WellFile UXHQAgentConnectionSheetController::readWellFile(const QString &path)
{
    WellFile result;
    KRErrorOpt error;
    // The chooser may hand over a link the user picked; what it names must
    // still be a small regular file.
    std::optional<QByteArray> bytes = KR::contentsOfSmallFile(path, kMaxWellFileSize, &error, KRSmallFileFollowLinks);
    if (!bytes) {
        KR_LOG_ERROR(QStringLiteral("Failed to read file at %1: %2").arg(path, error ? error->description() : QString()));
        result.readError = error;
        return result;
    }
    result.bytes = std::move(*bytes);
    result.certificate = isValidData(result.bytes, path, kCertificateBeginMarker, kCertificateEndMarker);
    result.publicKey = isValidData(result.bytes, path, KRHQPublicKeyFileTitleLine, KRHQPublicKeyFileEndLine);
    if (!result.certificate && !result.publicKey) {
        if (const auto text = KR::stringWithEncoding(result.bytes, QStringConverter::Utf8))
            result.settingsFile = KRHQConfigFile::create(*text);
        else
            KR_LOG_ERROR(QStringLiteral("KRHQConfigFile: %1 is not UTF-8 text").arg(path));
    }
    return result;
}

void UXHQAgentConnectionSheetController::setWellFileReader(WellFileReader reader)
{
    m_WellFileReader = std::move(reader);
}

namespace {

void readWellFileOnWorker(const QString &path, std::function<void(UXHQAgentConnectionSheetController::WellFile)> completion)
{
    QThreadPool::globalInstance()->start([path, completion = std::move(completion)]() mutable {
        auto file = UXHQAgentConnectionSheetController::readWellFile(path);
        KRScheduler::postToMainThread([file = std::move(file), completion = std::move(completion)] { completion(file); });
    });
}

} // namespace

std::shared_ptr<UXAlert> UXHQAgentConnectionSheetController::alertForUnreadableFile(const QString &path,
                                                                                    const KRError &error)
{
    QString information;
    if (error.is(KRFileErrorDomain, KRFileErrorTooLarge))
        information = UX::localizedString(
            "The file is larger than %@, more than a certificate, key or central-management settings file can be.",
            UX::localizedBytesStringValue(quint64(kMaxWellFileSize)));
    else if (error.is(KRFileErrorDomain, KRFileErrorNotRegularFile))
        information = UX::localizedString("It is not a regular file.");
    else
        information = UX::localizedString("It could not be read: %@", error.localizedDescription());
    return UXAlert::stylizedAlertWithMessageText(
        UX::localizedString("The file %@ cannot be used.", QFileInfo(path).fileName()), QString(),
        QString(), QString(), information);
}

void UXHQAgentConnectionSheetController::certificateWellDidCahngePath(UXCertificateWell &well)
{
    const std::optional<QString> path = well.path();
    const quint64 serial = ++m_WellFileSerial;
    if (!path)
        return;
    well._setKeychainID(std::nullopt);
    const QString file = *path;
    auto completion = KR::whileAlive(this, [serial, file](UXHQAgentConnectionSheetController *self, WellFile result) {
        if (self->m_WellFileSerial == serial)
            self->wellFileDidLoad(file, result);
    });
    if (m_WellFileReader)
        m_WellFileReader(file, std::move(completion));
    else
        readWellFileOnWorker(file, std::move(completion));
}

void UXHQAgentConnectionSheetController::wellFileDidLoad(const QString &path, const WellFile &file)
{
    if (m_CertificateFileWell->path() != path)
        return;
    if (file.readError) {
        m_CertificateFileWell->setPath(std::nullopt);
        auto alert = alertForUnreadableFile(path, *file.readError);
        m_ErrorAlert = alert;
        UXAlertRunModalAndNotify(alert, [](long) {});
        return;
    }
    if (file.certificate || file.publicKey) {
        if (file.certificate)
            m_CertificateData = file.bytes;
        if (file.publicKey)
            m_PublicKeyData = file.bytes;
        _valueChanged();
        if (!m_CertificateData.isEmpty() || !m_PublicKeyData.isEmpty())
            return;
    } else if (file.settingsFile) {
        _fillFromConfigFile(*file.settingsFile);
        return;
    }
    m_CertificateFileWell->setPath(std::nullopt);
    shakeLater();
}

void UXHQAgentConnectionSheetController::_fillFromConfigFile(const KRHQConfigFile &file)
{
    m_ServerAddressField->setStringValue(file.server().value_or(QString()));
    m_ServerPortField->setStringValue(QString::number(file.port()));
    m_ConnectAsNewbieCheckbox->setState(0);
    m_StationIDField->setStringValue(file.stationId().value_or(QString()));
    m_StationPasswordField->setStringValue(file.password().value_or(QString()));
    setStationFieldsEnabled(true);
    m_CertificateData = file.certificate().value_or(QByteArray());
    m_PublicKeyData = file.publicKey().value_or(QByteArray());
    m_CompressionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_EncriptionPopUp->selectItemWithTag(KRHQConnectionModeNotSet);
    m_CompressionPopUp->setEnabled(true);
    m_EncriptionPopUp->setEnabled(true);
    m_DiscloseButton->setState(1);
    _hideAdditionalOptions(false);
    _resizeWindow();
    _valueChanged();
    if (!m_ConnectButton->isEnabled()) {
        m_CertificateFileWell->setPath(std::nullopt);
        shakeLater();
    }
}

void UXHQAgentConnectionSheetController::shakeLater()
{
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, &UXHQAgentConnectionSheetController::shakeWindow));
}

void UXHQAgentConnectionSheetController::shakeWindow()
{
    if (m_Content)
        m_Shake = UX::shakeSheet(*m_Content, m_Shake);
}

bool UXHQAgentConnectionSheetController::isShaking() const
{
    return m_Shake && m_Shake->isRunning();
}

void UXHQAgentConnectionSheetController::_saveSettings()
{
    KRHQAgentSettings settings;
    settings.setServerAddress(nonEmpty(m_ServerAddressField->stringValue()));
    settings.setServerPort(quint64(std::max<qint64>(0, portValue(m_ServerPortField->stringValue()).value_or(0))));
    settings.setCertificate(m_CertificateData.isEmpty() ? std::nullopt : std::optional<QByteArray>(m_CertificateData));
    settings.setPublicKey(m_PublicKeyData.isEmpty() ? std::nullopt : std::optional<QByteArray>(m_PublicKeyData));
    settings.setConnectAsNewbie(m_ConnectAsNewbieCheckbox->state() == 1);
    settings.setStationID(nonEmpty(m_StationIDField->stringValue()));
    settings.setStationPassword(nonEmpty(m_StationPasswordField->stringValue()));
    settings.setCompressionMode(quint64(std::max(0, m_CompressionPopUp->selectedTag())));
    settings.setEncriptionMode(quint64(std::max(0, m_EncriptionPopUp->selectedTag())));
    m_Settings = settings;
}

void UXHQAgentConnectionSheetController::lockForm(const std::shared_ptr<ConnectRun> &run)
{
    m_CancelButton->setEnabled(false);
    m_ConnectButton->setEnabled(false);
    m_ServerAddressField->setEnabled(false);
    m_ServerPortField->setEnabled(false);
    m_ConnectAsNewbieCheckbox->setEnabled(false);
    run->passwordEnabled = m_StationPasswordField->isEnabled();
    run->stationIDEnabled = m_StationIDField->isEnabled();
    run->compressionEnabled = m_CompressionPopUp->isEnabled();
    run->encriptionEnabled = m_EncriptionPopUp->isEnabled();
    m_StationPasswordField->setEnabled(false);
    m_StationIDField->setEnabled(false);
    m_CompressionPopUp->setEnabled(false);
    m_EncriptionPopUp->setEnabled(false);
    m_Connecting = true;
}

void UXHQAgentConnectionSheetController::restoreForm(const ConnectRun &run)
{
    m_CancelButton->setEnabled(true);
    m_ConnectButton->setEnabled(true);
    m_ServerAddressField->setEnabled(true);
    m_ServerPortField->setEnabled(true);
    m_ConnectAsNewbieCheckbox->setEnabled(true);
    m_StationPasswordField->setEnabled(run.passwordEnabled);
    m_StationIDField->setEnabled(run.stationIDEnabled);
    m_CompressionPopUp->setEnabled(run.compressionEnabled);
    m_EncriptionPopUp->setEnabled(run.encriptionEnabled);
    m_Connecting = false;
}

bool UXHQAgentConnectionSheetController::isCurrent(const std::shared_ptr<ConnectRun> &run) const
{
    return run && m_Run == run;
}

void UXHQAgentConnectionSheetController::connectButtonPressed()
{
    if (!m_Session.isOpen() || m_Run)
        return;
    // Ends editing: what is typed is what counts.
    for (UXTextField *field : {m_ServerAddressField.data(), m_ServerPortField.data(), m_StationIDField.data(),
                               static_cast<UXTextField *>(m_StationPasswordField.data())})
        field->lineEdit()->clearFocus();
    const auto port = portValue(m_ServerPortField->stringValue());
    if (!port || *port < 1 || *port > 65535) {
        shakeWindow();
        return;
    }
    if (!isConnectEnabled(m_ServerAddressField->stringValue(), m_ServerPortField->stringValue(), m_CertificateData,
                          m_PublicKeyData))
        return;
    auto run = std::make_shared<ConnectRun>();
    lockForm(run);
    _saveSettings();
    m_Run = run;
    if (!m_ConfigD) {
        connectFailed(run, KRError::posix(KRErrorNotConnected));
        return;
    }
    m_ConfigD->withConfigRights(KR::whileAlive(this, [run](UXHQAgentConnectionSheetController *self, const KRErrorOpt &error) {
        if (!self->isCurrent(run))
            return;
        if (error) {
            self->connectFailed(run, *error);
            return;
        }
        if (self->m_ConfigD->hqAgent()->state() == KRComponentStateStopped) {
            self->sendConnect(run);
            return;
        }
        // A running agent is stopped first; its answer or the timer goes on,
        // whichever comes first.
        run->disconnectTimer = KRTimer::scheduledTimerWithTimeInterval(kDisconnectTimeout, false, KR::whileAlive(self, [run](
                UXHQAgentConnectionSheetController *self, KRTimer &) {
            if (!self->isCurrent(run) || run->disconnectFinished)
                return;
            run->disconnectFinished = true;
            KR_LOG_DEBUG(QStringLiteral("%1: failed to disconnect from HQ until timer execution").arg(self->logUUID()));
            self->sendConnect(run);
        }));
        self->m_ConfigD->disconnectFromHqServer(KR::whileAlive(self, [run](UXHQAgentConnectionSheetController *self, const KRErrorOpt &error) {
            if (!self->isCurrent(run) || run->disconnectFinished)
                return;
            run->disconnectFinished = true;
            if (run->disconnectTimer)
                run->disconnectTimer->invalidate();
            if (error)
                self->connectFailed(run, *error);
            else
                self->sendConnect(run);
        }));
    }));
}

void UXHQAgentConnectionSheetController::sendConnect(const std::shared_ptr<ConnectRun> &run)
{
    if (run->connectSent || !m_Settings)
        return;
    run->connectSent = true;
    m_ConfigD->connectToHqServerWithData(m_Settings->vkHqConnection(), KR::whileAlive(this, [run](
            UXHQAgentConnectionSheetController *self, const KRErrorOpt &error) {
        if (!self->isCurrent(run))
            return;
        self->m_Run.reset();
        self->restoreForm(*run);
        if (error)
            self->_presentError(*error);
        else
            self->endSheet(1);
    }));
}

void UXHQAgentConnectionSheetController::connectFailed(const std::shared_ptr<ConnectRun> &run, const KRError &error)
{
    if (run->disconnectTimer)
        run->disconnectTimer->invalidate();
    m_Run.reset();
    restoreForm(*run);
    _presentError(error);
}

QString UXHQAgentConnectionSheetController::_localizedRecoverySuggestion()
{
    return UX::localizedString(
        "Contact Velka Labs {$LINK URL='https://www.velka.example/support_wizard/?lng=en'$}Technical "
        "Support{$LINK END$} to resolve this issue.");
}

std::shared_ptr<UXAlert> UXHQAgentConnectionSheetController::errorAlertForError(const KRError &error)
{
    const bool unexpected = KR::vkErrorCode(error) == vk::EC_UNEXPECTED_ERROR;
    const QString message = unexpected ? UX::localizedString("Error") : error.localizedDescription();
    const QString information = unexpected ? error.localizedDescription() : QString();
    auto alert = UXAlert::stylizedAlertWithMessageText(message, QString(), QString(), QString(), information);
    if (unexpected) {
        auto *accessory = new UXAttributedLabel;
        accessory->setTitle(UXHQConnectionStatusCommentTextField::styledText(
            UX::attributedStringWithPreprocessedURLs(_localizedRecoverySuggestion())));
        alert->setAccessoryView(accessory);
    }
    return alert;
}

void UXHQAgentConnectionSheetController::_presentError(const KRError &error)
{
    QPointer<UXBaseWindow> parent = m_Session.parentWindow();
    endSheet(-1001);
    if (!parent)
        return;
    auto alert = errorAlertForError(error);
    m_ErrorAlert = alert;
    alert->beginSheetForWindow(parent, [error](long) {
        KR_LOG_ERROR(QStringLiteral("HQ Agent connection error: %1").arg(error.description()));
    });
}

/*
 * Lays out a page of centred labels once, then keeps the engine version and the last update
 * current from the core. Loading fills the fixed texts, does a first refresh and subscribes to the
 * updater; later refreshes come from the updater's signal, the retry timer, a new core or the page
 * appearing. These paths meet in _refreshCoreEngineVersion, which cancels a pending retry before
 * it decides on another, so at most one timer is outstanding. The label pointers are null until
 * loadView has run, so a refresh needs a loaded view.
 */
#include "UX/news/UXAboutViewController.h"

#include "base/KRWhileAlive.h"
#include "KR/core/NSBundle+KR.h"
#include "UX/application/UXCore.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/text/NSDate+UX.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXSpinningIndicator.h"

#include <QCalendar>
#include <QDate>

namespace {

const QSizeF kPageSize(480, 480);

// Y grows upwards, so y is the label's bottom edge: callers pass the running top less the height.
// The 40 points left at each side make a label 400 wide on the 480 page.
UXLabel *addLabel(UXView &view, double y, double height, const QFont &font, const QString &title = QString())
{
    auto *label = new UXLabel(QRectF(40, y, view.bounds().width() - 80, height));
    // The flexible margin is the one below, so the label keeps its distance from the top when the
    // page grows.
    label->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
    label->setHcenterAlignment(true);
    label->setFont(font);
    label->setColor(UX::velkaPopoverTitleColor());
    label->setTitle(title);
    view.addSubview(label);
    return label;
}

} // namespace

UXAboutBoxImage::UXAboutBoxImage(const QRectF &frame, QWidget *parent) : UXImage(frame, parent)
{
    setScale(true);
    // UXImage mirrors it in right to left: given as drawn, so that it turns once.
    setImage(UX::imageNamed(QStringLiteral("app_icon_circle")));
}

void UXAboutBoxImage::mouseDown(const UXEvent &event)
{
    // A count of 3 is ignored too, so a triple click does not play the effect a second time.
    if (event.clickCount() != 2)
        return;
    ++m_Magnifications;
    UX::showMagnificationEffect(*this);
}

UXAboutViewController::UXAboutViewController(std::shared_ptr<UXCore> core)
    : UXViewController(QStringLiteral("AboutView")), m_Core(std::move(core))
{
}

UXAboutViewController::~UXAboutViewController()
{
    // The slot is null when no updater was there to follow.
    if (m_UpdateSlot)
        m_UpdateSlot->unsubscribe();
    _stopTimer();
}

QString UXAboutViewController::copyrightText(int year)
{
    return UX::localizedString("© 2009–%@ Velka. All rights reserved.", QString::number(year));
}

UXView *UXAboutViewController::loadView()
{
    auto *view = new UXView(QRectF(QPointF(0, 0), kPageSize));
    const double width = kPageSize.width();
    // The page's background picture, under everything else.
    m_Watermark = new UXImage(view->bounds());
    m_Watermark->setScale(true);
    m_Watermark->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    view->addSubview(m_Watermark);
    // Laid out from the top (y up).
    m_AboutImage = new UXAboutBoxImage(QRectF((width - 128) / 2, kPageSize.height() - 40 - 128, 128, 128));
    m_AboutImage->setAutoresizingMask(UXViewMinXMargin | UXViewMaxXMargin | UXViewMinYMargin);
    view->addSubview(m_AboutImage);
    // From here y is the top of the next free row: 480 - 40 - 128 - 20 = 292. The name takes 262
    // to 292, and after a gap of 14 the version heading starts at 248.
    double y = kPageSize.height() - 40 - 128 - 20;
    addLabel(*view, y - 30, 30, UX::boldSystemFontOfSize(22), QStringLiteral("Velka"));
    y -= 30 + 14;
    addLabel(*view, y - 18, 18, UX::boldSystemFontOfSize(12), UX::localizedString("Version"));
    y -= 18;
    m_Version = addLabel(*view, y - 20, 20, UX::systemFontOfSize(13));
    y -= 20 + 12;
    addLabel(*view, y - 18, 18, UX::boldSystemFontOfSize(12), UX::localizedString("Scanning engine"));
    y -= 18;
    m_ScanningEngineVersion = addLabel(*view, y - 20, 20, UX::systemFontOfSize(13), QStringLiteral("—"));
    // The spinner's circle is its side less 30: 20 points beside the dash.
    m_ProgressIndicator = new UXSpinningIndicator(QRectF(width / 2 + 12, y - 10 - 25, 50, 50));
    m_ProgressIndicator->setStrokeWidth(3);
    m_ProgressIndicator->setAutoresizingMask(UXViewMinXMargin | UXViewMaxXMargin | UXViewMinYMargin);
    view->addSubview(m_ProgressIndicator);
    y -= 20 + 12;
    addLabel(*view, y - 18, 18, UX::boldSystemFontOfSize(12), UX::localizedString("Last update"));
    y -= 18;
    m_LastUpdate = addLabel(*view, y - 20, 20, UX::systemFontOfSize(13), UX::localizedString("Never"));
    m_Copyright = addLabel(*view, 24, 18, UX::systemFontOfSize(11));
    // Placed from the bottom, unlike the other labels: the margin above is the flexible one.
    m_Copyright->setAutoresizingMask(UXViewWidthSizable | UXViewMaxYMargin);
    return view;
}

void UXAboutViewController::viewDidLoad()
{
    // Mirrored in right to left (UXImage mirrors what it is given).
    m_Watermark->setImage(UX::imageNamed(QStringLiteral("watermark")));
    m_ProgressIndicator->hideByWidth(true);
    m_ProgressIndicator->setHidden(true);
    m_Version->setTitle(KR::versionString());
    // The Gregorian year is asked for by name, to fit the 2009 that opens the range.
    m_Copyright->setTitle(copyrightText(QDate::currentDate().year(QCalendar(QCalendar::System::Gregorian))));
    _refreshCoreEngineVersion();
    _refreshLastUpdateDate();
    followUpdater();
}

void UXAboutViewController::setCore(std::shared_ptr<UXCore> core)
{
    m_Core = std::move(core);
    m_UpdateSlot.reset();
    // Before loading there are no labels to fill; viewDidLoad will refresh and subscribe with the
    // core stored here.
    if (!isViewLoaded())
        return;
    _refreshCoreEngineVersion();
    _refreshLastUpdateDate();
    followUpdater();
}

void UXAboutViewController::followUpdater()
{
    // Without an updater the page still refreshes through the retry timer and viewDidAppear.
    if (!m_Core || !m_Core->updater())
        return;
    // The slot ends with this controller; the guard covers a late delivery.
    m_UpdateSlot = m_Core->updater()->subscribe(KR::whileAlive(this, [](const auto &self) {
        self->_refreshCoreEngineVersion();
        self->_refreshLastUpdateDate();
    }));
}

void UXAboutViewController::viewDidAppear()
{
    // Asks for the view first, since the refreshes below write to labels that loadView creates.
    view();
    _refreshCoreEngineVersion();
    _refreshLastUpdateDate();
}

void UXAboutViewController::_refreshCoreEngineVersion()
{
    // Back to the idle state first: a refresh from the updater during a wait would otherwise leave
    // the old timer running beside a new one.
    _stopTimer();
    m_ProgressIndicator->stop();
    m_ProgressIndicator->hideByWidth(true);
    m_ProgressIndicator->setHidden(true);
    // A missing core counts as an engine that has not reported: the spinner runs and the question
    // is repeated. The label is left as it is, with the dash or the last version shown.
    const std::optional<QString> version = m_Core ? m_Core->coreEngineVersion() : std::nullopt;
    if (version)
        m_ScanningEngineVersion->setTitle(*version);
    else
        _waitForScanningEngineVersion();
}

void UXAboutViewController::_waitForScanningEngineVersion()
{
    // Kept beside the id, because a timer has to be cancelled on the scheduler that started it.
    m_TimerClock = &KRScheduler::current();
    m_Timer = m_TimerClock->startTimer(retryInterval, false, KR::whileAlive(this, [](const auto &self) {
        // Cleared before the refresh, so that _stopTimer does not cancel a timer that has already
        // fired. The refresh starts the next wait itself if there is still no version.
        self->m_Timer = 0;
        self->_refreshCoreEngineVersion();
    }));
    m_ProgressIndicator->hideByWidth(false);
    m_ProgressIndicator->setHidden(false);
    m_ProgressIndicator->start();
}

void UXAboutViewController::_refreshLastUpdateDate()
{
    // Without stored data, or without a time in it, the label keeps its text, at first "Never".
    if (!m_Core || !m_Core->persistentData())
        return;
    if (const std::optional<QDateTime> time = m_Core->persistentData()->lastUpdateTime())
        m_LastUpdate->setTitle(UX::localizedStringWithDateStyle(time->toLocalTime(), UXDateFormatterShortStyle,
                                                                UXDateFormatterShortStyle));
}

void UXAboutViewController::_stopTimer()
{
    if (m_Timer && m_TimerClock)
        m_TimerClock->cancelTimer(m_Timer);
    // Zero means no wait is pending; isWaitingForEngineVersion reads it so.
    m_Timer = 0;
}

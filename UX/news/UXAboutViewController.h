// UXAboutViewController: the about page of the news panel: the program's
// picture and version (the bundle's version string as it stands), the scan
// engine's version, the time of the last virus-base update and the notice
// line with the current year, over a background picture (the watermark,
// mirrored in right to left). While the
// engine has not reported its version the page shows a spinner and asks
// again every 5 s (the scheduler's clock); each updater change refreshes
// the engine version and the last update.
//
//   auto about = std::make_shared<UXAboutViewController>(core);
//   multiView->setView(about->view(), about->uid());
//
// Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/application/UXUpdater.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXImage.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "UX/toolkit/UXViewController.h"
#include "base/KRScheduler.h"

#include <QDateTime>
#include <QPointer>

#include <functional>
#include <memory>

class UXCore;

// The program's picture (mirrored in right to left, as UXImage mirrors);
// a double click plays the magnification effect.
class UXAboutBoxImage final : public UXImage
{
public:
    explicit UXAboutBoxImage(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    int magnifications() const { return m_Magnifications; }

protected:
    void mouseDown(const UXEvent &event) override;

private:
    int m_Magnifications = 0;
};

class UXAboutViewController final : public UXViewController,
                                    public std::enable_shared_from_this<UXAboutViewController>
{
public:
    static constexpr double retryInterval = 5;

    explicit UXAboutViewController(std::shared_ptr<UXCore> core);
    ~UXAboutViewController() override;

    // The notice line of a year.
    static QString copyrightText(int year);

    void viewDidAppear();
    // A new core (a daemon came back): followed from now on, shown at once.
    void setCore(std::shared_ptr<UXCore> core);

    UXImage *watermark() const { return m_Watermark; }
    UXAboutBoxImage *aboutImage() const { return m_AboutImage; }
    UXLabel *versionLabel() const { return m_Version; }
    UXLabel *scanningEngineVersionLabel() const { return m_ScanningEngineVersion; }
    UXLabel *lastUpdateLabel() const { return m_LastUpdate; }
    UXLabel *copyrightLabel() const { return m_Copyright; }
    UXSpinningIndicator *progressIndicator() const { return m_ProgressIndicator; }
    bool isWaitingForEngineVersion() const { return m_Timer != 0; }

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    void _refreshCoreEngineVersion();
    void _refreshLastUpdateDate();
    void _waitForScanningEngineVersion();
    void _stopTimer();
    void followUpdater();

    std::shared_ptr<UXCore> m_Core;
    UXUpdater::Signal::SlotPtr m_UpdateSlot;
    KRScheduler::TimerId m_Timer = 0;
    KRScheduler *m_TimerClock = nullptr;
    QPointer<UXImage> m_Watermark;
    QPointer<UXAboutBoxImage> m_AboutImage;
    QPointer<UXLabel> m_Version;
    QPointer<UXLabel> m_ScanningEngineVersion;
    QPointer<UXLabel> m_LastUpdate;
    QPointer<UXLabel> m_Copyright;
    QPointer<UXSpinningIndicator> m_ProgressIndicator;
};

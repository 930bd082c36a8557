// UXMediaMonitorExclussionsViewController: the camera and microphone tab of
// the Exclusions page: the applications each device's protection lets
// through without asking (the monitor's two whitelists).
//
//   auto tab = std::make_unique<UXMediaMonitorExclussionsViewController>(services);
//   tab->setDelegate(page);
//   tab->reset();
//
// A row shows an application's folder (or desktop entry) when it is one,
// else the program; the open panel admits applications and executable
// files only (UXAppSelectDelegate). A change by the user while unlocked is
// written over the whitelist as it is then: entries that still stand for a
// shown row stay as written, entries of removed rows go, new rows are
// appended as their executables; a list equal to the stored one is not
// written, so opening the tab and the daemon's echo send nothing. A
// configuration notification reloads the tab only when the stored lists no
// longer show as the tables do. Main thread.
#pragma once

#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/pages/UXExclusionsPreferencesPageContentController.h"
#include "UX/settings/UXExclusionsModel.h"

#include <QStringList>

class UXMediaMonitorExclussionsViewController : public UXExclusionsPreferencesPageContentController,
                                               public UXExclusionsModelDelegate
{
public:
    explicit UXMediaMonitorExclussionsViewController(const UXPreferencesServices &services);
    ~UXMediaMonitorExclussionsViewController() override;

    QString helpPage() const override { return QStringLiteral("exclusions_camera_and_microphone.html"); }
    void reset() override;
    void setLocked(bool locked) override;
    void terminate() override;
    bool isLocked() const { return m_IsLocked; }

    UXExclusionsModel &cameraExclussionsModel() { return m_CameraModel; }
    UXExclusionsModel &microphoneExclussionsModel() { return m_MicrophoneModel; }
    const UXPreferencesListControls &cameraList() const { return m_CameraList; }
    const UXPreferencesListControls &microphoneList() const { return m_MicrophoneList; }

    // Segment 0 adds, any other removes.
    void cameraExclussionsAddOrRemovePressed(int tag);
    void microphoneExclussionsAddOrRemovePressed(int tag);

    // The rows a stored whitelist shows as.
    static QStringList rowsForPaths(const QStringList &paths);
    // The whitelist to store for the rows, written over the stored one.
    static QStringList pathsForRows(const QStringList &rows, const QStringList &stored);

    // UXExclusionsModelDelegate
    QVariant model(UXExclusionsModel &model, const QVariant &object, const QString &column) override;
    std::optional<QVariant> model(UXExclusionsModel &model, const QVariant &value, const QVariant &object,
                                  const QString &column) override;
    std::optional<QString> model(UXExclusionsModel &model, const QVariant &object) override;
    std::optional<QVariant> model(UXExclusionsModel &model, const QUrl &url) override;

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    bool isCamera(const UXExclusionsModel &model) const { return &model == &m_CameraModel; }
    QStringList stored(bool camera) const;
    void modelChanged(bool camera);
    void configurationChanged();
    void addOrRemovePressed(bool camera, int tag);
    void applyLock();

    UXExclusionsModel m_CameraModel;
    UXExclusionsModel m_MicrophoneModel;
    UXPreferencesListControls m_CameraList;
    UXPreferencesListControls m_MicrophoneList;
    KRSubscriptions m_ModelSlots;
    KRSubscriptions m_Slot; // the configuration
    bool m_IsLocked = true;
};

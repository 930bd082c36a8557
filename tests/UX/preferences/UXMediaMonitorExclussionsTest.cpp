// The camera and microphone exclusions tab against the fake daemon: opening
// it and the daemon's echo send nothing, a chosen application is stored as
// its executable and shown as its folder, a folder is refused, entries the
// tab cannot show survive a write, and a change from elsewhere reloads it.
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/preferences/pages/UXMediaMonitorExclussionsViewController.h"
#include "schema/mediamonitor_config.pb.h"
#include "tests/UX/preferences/PreferencesDaemonFixture.h"
#include "UX/toolkit/UXOpenPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

using Tab = UXMediaMonitorExclussionsViewController;

struct UXMediaMonitorExclussionsTest : PreferencesDaemonFixture
{
    QString app;
    QString appProgram;
    QString folder;
    std::unique_ptr<Tab> tab;
    QList<QUrl> chosen;

    void fillDaemon() override
    {
        PreferencesDaemonFixture::fillDaemon();
        app = dir.filePath(QStringLiteral("Apps/Viewer.app"));
        appProgram = app + QStringLiteral("/Contents/MacOS/Viewer");
        QDir().mkpath(QFileInfo(appProgram).path());
        QFile file(appProgram);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        folder = dir.filePath(QStringLiteral("Shared"));
        QDir().mkpath(folder);
        vk::MacMediaMonitorConfig monitor;
        monitor.set_camera_access_protection(true);
        // An entry the tab cannot show (a folder without a program) and a program.
        monitor.mutable_camera_access_application_whitelist()->add_path(folder.toStdString());
        monitor.mutable_camera_access_application_whitelist()->add_path("/usr/bin/cheese");
        configd->setConfig(container(monitor));
    }
    static vk::AppConfig container(const vk::MacMediaMonitorConfig &monitor)
    {
        vk::AppConfig config;
        config.set_app(vk::APP_MAC_MEDIA_MONITOR);
        *config.MutableExtension(vk::media_monitor_config) = monitor;
        return config;
    }
    void SetUp() override
    {
        PreferencesDaemonFixture::SetUp();
        UXFRApplicationPath::purgeCache();
        start();
        ASSERT_TRUE(KRTest::waitFor([&] { return config->cameraExclussions().size() == 2; }));
        obtainConfigRights();
        UXPreferencesServices services;
        services.config = config;
        tab = std::make_unique<Tab>(services);
        for (UXExclusionsModel *model : {&tab->cameraExclussionsModel(), &tab->microphoneExclussionsModel()})
            model->setOpenPanelRunner([this](const UXOpenPanelOptions &options, auto done) {
                QList<QUrl> urls;
                for (const QUrl &url : chosen)
                    if (options.shouldEnableURL(url))
                        urls << url;
                done(true, urls);
            });
        tab->view();
        tab->setLocked(false);
        tab->reset();
        ASSERT_TRUE(barrier());
        configd->clearRecords();
    }
    void TearDown() override
    {
        tab.reset();
        UXFRApplicationPath::purgeCache();
        PreferencesDaemonFixture::TearDown();
    }
    QStringList rows(UXExclusionsModel &model) const
    {
        QStringList list;
        for (const QVariant &value : model.content())
            list << value.toString();
        return list;
    }
    QList<vk::MacMediaMonitorConfig> monitorSets() const
    {
        QList<vk::MacMediaMonitorConfig> list;
        for (const auto &record : sets())
            if (record.request.config().app() == vk::APP_MAC_MEDIA_MONITOR)
                list << record.request.config().GetExtension(vk::media_monitor_config);
        return list;
    }
};

TEST_F(UXMediaMonitorExclussionsTest, OpeningAndEchoesSendNothingAndAChosenApplicationIsStoredAsItsProgram)
{
    EXPECT_EQ(rows(tab->cameraExclussionsModel()), QStringList{QStringLiteral("/usr/bin/cheese")});
    EXPECT_TRUE(rows(tab->microphoneExclussionsModel()).isEmpty());
    tab->reset();
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(monitorSets().isEmpty()) << "opening writes nothing";

    // A folder without a program is refused; an application folder is taken.
    chosen = {QUrl::fromLocalFile(folder)};
    tab->cameraExclussionsAddOrRemovePressed(0);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(monitorSets().isEmpty());
    chosen = {QUrl::fromLocalFile(app)};
    tab->cameraExclussionsAddOrRemovePressed(0);
    ASSERT_TRUE(KRTest::waitFor([&] { return monitorSets().size() == 1; }));
    const vk::PathList written = monitorSets()[0].camera_access_application_whitelist();
    ASSERT_EQ(written.path_size(), 3);
    EXPECT_EQ(QString::fromStdString(written.path(0)), folder) << "kept as it was";
    EXPECT_EQ(written.path(1), "/usr/bin/cheese");
    EXPECT_EQ(QString::fromStdString(written.path(2)), appProgram);
    EXPECT_EQ(rows(tab->cameraExclussionsModel()), (QStringList{QStringLiteral("/usr/bin/cheese"), app}));

    // The daemon's echo (and a repeat of it) neither reloads nor writes.
    ASSERT_TRUE(KRTest::waitFor([&] { return config->cameraExclussions().size() == 3; }));
    configd->setConfig(configd->config(vk::APP_MAC_MEDIA_MONITOR).value());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(monitorSets().size(), 1);
    EXPECT_EQ(rows(tab->cameraExclussionsModel()), (QStringList{QStringLiteral("/usr/bin/cheese"), app}));
}

// The tab's own open panel asks the application chooser: a chosen folder
// that is no application is refused and the panel stays open; an
// application then ends it and is added.
TEST_F(UXMediaMonitorExclussionsTest, TheOpenPanelRefusesAChoiceThatIsNoApplication)
{
    UXExclusionsModel &model = tab->cameraExclussionsModel();
    model.setOpenPanelRunner(UXExclusionsModel::toolkitOpenPanelRunner());
    struct PresenterScope
    {
        ~PresenterScope() { UXOpenPanel::setPresenter(nullptr); }
    } presenterScope;
    UXOpenPanel::Options shown;
    UXOpenPanel::Done answer;
    UXOpenPanel::setPresenter([&](UXOpenPanel &panel, UXOpenPanel::Done done) {
        shown = panel.options();
        answer = std::move(done);
    });
    tab->cameraExclussionsAddOrRemovePressed(0);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(shown.shouldEnableURL && shown.validateURL);

    answer(UXModalResponseOK, {folder});
    answer(UXModalResponseOK, {dir.filePath(QStringLiteral("Apps/Missing.app"))});
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(UXIsModalSessionActive()) << "the panel is still open";
    EXPECT_TRUE(monitorSets().isEmpty());

    answer(UXModalResponseOK, {app});
    ASSERT_TRUE(KRTest::waitFor([&] { return monitorSets().size() == 1; }));
    EXPECT_FALSE(UXIsModalSessionActive());
    EXPECT_EQ(QString::fromStdString(monitorSets()[0].camera_access_application_whitelist().path(2)), appProgram);
}

TEST_F(UXMediaMonitorExclussionsTest, RemovingWritesOnceAndAChangeFromElsewhereReloads)
{
    tab->cameraExclussionsModel().selectionModel()->select(tab->cameraExclussionsModel().index(0, 0),
                                                           QItemSelectionModel::ClearAndSelect);
    tab->cameraExclussionsAddOrRemovePressed(1);
    ASSERT_TRUE(KRTest::waitFor([&] { return monitorSets().size() == 1; }));
    const vk::PathList written = monitorSets()[0].camera_access_application_whitelist();
    ASSERT_EQ(written.path_size(), 1);
    EXPECT_EQ(QString::fromStdString(written.path(0)), folder);

    vk::MacMediaMonitorConfig elsewhere = configd->config(vk::APP_MAC_MEDIA_MONITOR)->GetExtension(vk::media_monitor_config);
    elsewhere.mutable_microphone_access_application_whitelist()->add_path(appProgram.toStdString());
    configd->setConfig(container(elsewhere));
    ASSERT_TRUE(KRTest::waitFor([&] { return rows(tab->microphoneExclussionsModel()) == QStringList{app}; }));
    ASSERT_TRUE(barrier());
    EXPECT_EQ(monitorSets().size(), 1) << "a reload writes nothing";

    // Locked: nothing changes.
    tab->setLocked(true);
    tab->microphoneExclussionsAddOrRemovePressed(0);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(monitorSets().size(), 1);
    EXPECT_FALSE(tab->microphoneList().addButton->isEnabled());
}

// An item chosen or dropped is the program it is: links are resolved to
// the real file and what is no program is refused.
TEST_F(UXMediaMonitorExclussionsTest, AChosenItemIsStoredAsTheRealProgramOrRefused)
{
    const QString tool = QFileInfo(appProgram).canonicalFilePath();
    const QString link = dir.filePath(QStringLiteral("viewer-link"));
    ASSERT_TRUE(QFile::link(appProgram, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0700), 0);
    const QString document = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();

    UXExclusionsModel &model = tab->microphoneExclussionsModel();
    for (const QString &refused : {fifo, document, folder})
        EXPECT_FALSE(model.delegate()->model(model, QUrl::fromLocalFile(refused))) << refused.toStdString();
    // A link into an application folder is that application; the kernel's
    // link to this process's program is that program.
    chosen = {QUrl::fromLocalFile(link)};
    tab->microphoneExclussionsAddOrRemovePressed(0);
    ASSERT_TRUE(KRTest::waitFor([&] { return monitorSets().size() == 1; }));
    chosen = {QUrl::fromLocalFile(QStringLiteral("/proc/self/exe"))};
    tab->microphoneExclussionsAddOrRemovePressed(0);
    ASSERT_TRUE(KRTest::waitFor([&] { return monitorSets().size() == 2; }));
    const vk::PathList written = monitorSets()[1].microphone_access_application_whitelist();
    ASSERT_EQ(written.path_size(), 2);
    EXPECT_EQ(QString::fromStdString(written.path(0)), tool);
    EXPECT_EQ(QString::fromStdString(written.path(1)), self);
    EXPECT_EQ(rows(model), (QStringList{QFileInfo(app).canonicalFilePath(), self}));
}

} // namespace

// The program's sounds: compiled in as short WAV files, found by name by the
// system's player, one object per name.
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRQtSoundPlayer.h"

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <QtEndian>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(KRSoundPlayer, TheThreeSoundsAreShortWaveFilesInTheProgram)
{
    for (const QString name : {"alert", "cured", "deleted"}) {
        QFile file(KRSoundPlayer::resourcePathForSound(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        ASSERT_GT(bytes.size(), 44);
        EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
        EXPECT_EQ(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        const quint16 format = qFromLittleEndian<quint16>(bytes.constData() + 20);
        const quint16 channels = qFromLittleEndian<quint16>(bytes.constData() + 22);
        const quint32 rate = qFromLittleEndian<quint32>(bytes.constData() + 24);
        const quint16 bits = qFromLittleEndian<quint16>(bytes.constData() + 34);
        EXPECT_EQ(format, 1) << "PCM";
        const double seconds = double(bytes.size() - 44) / (rate * channels * (bits / 8));
        EXPECT_GT(seconds, 0.1) << name.toStdString();
        EXPECT_LT(seconds, 1.5) << name.toStdString();
    }
}

TEST(KRSoundPlayer, SoundsByNameAndTheInstalledPlayer)
{
    KRQtSoundPlayer player;
    const auto alert = player.soundNamed(QStringLiteral("alert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->name(), QStringLiteral("alert"));
    EXPECT_EQ(player.soundNamed(QStringLiteral("alert")), alert) << "one object per name";
    EXPECT_FALSE(player.soundNamed(QStringLiteral("fanfare")));
    EXPECT_FALSE(player.soundNamed(QString()));
    EXPECT_FALSE(alert->isPlaying());

    {
        KRFakeSoundPlayer fake;
        EXPECT_EQ(&KRSoundPlayer::current(), &fake);
        fake.available = {QStringLiteral("alert")};
        EXPECT_FALSE(KRSoundPlayer::current().soundNamed(QStringLiteral("cured")));
        KRSoundPlayer::current().soundNamed(QStringLiteral("alert"))->play();
        EXPECT_EQ(fake.played(), QStringList{"alert"});
    }
    EXPECT_NE(dynamic_cast<KRQtSoundPlayer *>(&KRSoundPlayer::current()), nullptr) << "the system's again";
}

// Qt Multimedia and the sound system come with the sound module, loaded on
// the first play, never before.
TEST(KRSoundPlayer, TheSoundModuleIsLoadedOnTheFirstPlay)
{
    // In a child that ends with _Exit: the multimedia library's sample cache
    // can deadlock in its exit-time destructor while a sample still loads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto mapped = [](const char *library) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
    };
    EXPECT_EXIT(
        {
            // Not linked into the program: absent until the module loads.
            const bool absentBefore = !mapped("velka-sound") && !mapped("libQt6Multimedia");
            KRQtSoundPlayer player;
            const auto alert = player.soundNamed(QStringLiteral("alert"));
            if (alert)
                alert->play();
            const bool loadedAfter = mapped("velka-sound.so") && mapped("libQt6Multimedia");
            std::fprintf(stderr, "before %d after %d sound %d\n", absentBefore, loadedAfter, alert != nullptr);
            std::_Exit(absentBefore && loadedAfter && alert ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before 1 after 1 sound 1");
}

} // namespace

/*
 * Checks that a byte array looks like a wave and hands it to the current sink, either an installed
 * one or a default built on first use. The desktop sink writes the bytes to a temporary file and
 * starts a QSoundEffect on it. Where the Qt Multimedia header is absent at compile time, the
 * default sink refuses each wave instead.
 */
#include "platform/qt/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#if __has_include(<QtMultimedia/QSoundEffect>)
#include <QtMultimedia/QAudioDevice>
#include <QtMultimedia/QMediaDevices>
#include <QtMultimedia/QSoundEffect>
#define KREL_HAVE_SOUND_EFFECT 1
#endif

#include <memory>

namespace krel {

bool HasAudioOutput() {
#ifdef KREL_HAVE_SOUND_EFFECT
    return QCoreApplication::instance() != nullptr && !QMediaDevices::audioOutputs().isEmpty();
#else
    return false;
#endif
}

namespace {

class SilentSink : public SoundSink {
public:
    bool PlayWave(const QByteArray&, int) override { return false; }
    bool IsPlaying() const override { return false; }
    void Stop() override {}
};

#ifdef KREL_HAVE_SOUND_EFFECT
// Plays through QSoundEffect, which reads a file: each wave goes to a private
// temporary folder first.
class DesktopSink : public SoundSink {
public:
    bool PlayWave(const QByteArray& wave, int flags) override {
        // Without an output a sample still loads, and Qt's sample cache then hangs the
        // program at exit waiting for its loader.
        if (!HasAudioOutput() || !m_dir.isValid())
            return false;
        // Must come before Stop, which would cut off the very sound that kSndNoStop protects.
        if ((flags & kSndNoStop) && IsPlaying())
            return false;
        Stop();
        // The names cycle from s0.wav to s3.wav and the fifth wave overwrites s0.wav, so at most
        // four files exist.
        const QString path = m_dir.filePath(QStringLiteral("s%1.wav").arg(m_next++ % 4));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(wave) != wave.size())
            return false;
        // Closing flushes buffered bytes, so the effect finds the whole wave on disk.
        file.close();
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl::fromLocalFile(path));
        m_effect->play();
        return true;
    }
    bool IsPlaying() const override { return m_effect && m_effect->isPlaying(); }
    void Stop() override {
        if (m_effect)
            m_effect->stop();
        m_effect.reset();
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSoundEffect> m_effect;
    int m_next = 0;
};
#endif

SoundSink* g_installed = nullptr;

SoundSink& DefaultSink() {
#ifdef KREL_HAVE_SOUND_EFFECT
    // Built once and never deleted, so no sink destructor runs during process exit.
    static SoundSink* sink = new DesktopSink;
#else
    static SoundSink* sink = new SilentSink;
#endif
    return *sink;
}

bool IsWave(const QByteArray& wave) {
    // The header takes 12 bytes: "RIFF", four size bytes that are not checked here, then "WAVE".
    return wave.size() >= 12 && wave.startsWith("RIFF") && wave.mid(8, 4) == "WAVE";
}

} // namespace

SoundSink& CurrentSoundSink() {
    return g_installed ? *g_installed : DefaultSink();
}

void SetSoundSink(SoundSink* sink) {
    // Only the bare pointer is kept, so a sink must be uninstalled before it is destroyed.
    g_installed = sink;
}

bool PlayWaveBytes(const QByteArray& wave, int flags) {
    if (!IsWave(wave))
        return false;
    return CurrentSoundSink().PlayWave(wave, flags);
}

} // namespace krel

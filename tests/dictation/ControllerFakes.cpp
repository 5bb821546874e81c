#include "tests/dictation/ControllerFakes.h"

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <numbers>

namespace quillvane::fakes {

std::vector<float> speech(double seconds)
{
    // 150 ms voiced at 140 Hz with its first harmonics, then 80 ms of quiet: about
    // -25 dBFS while voiced, as a voice near a microphone.
    constexpr int rate = 16000;
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        if (std::fmod(t, 0.23) >= 0.15)
            continue;
        double value = 0;
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            value += std::sin(2 * std::numbers::pi * 140 * harmonic * t) / harmonic;
        samples[i] = float(0.04 * value);
    }
    return samples;
}

std::vector<float> silence(double seconds)
{
    return std::vector<float>(std::size_t(seconds * 16000), 0.0f);
}

ControllerHarness::ControllerHarness()
    : defaults(folder.filePath(QStringLiteral("defaults.json")))
{
    model.setRecognizer(recognizer);
    defaults.setBool(QString::fromLatin1(PTTController::fnInputEnabledKey), true);
}

ControllerHarness::~ControllerHarness()
{
    m_controller.reset();
    settle();
}

void ControllerHarness::build(bool withInsertion, int timeDivisor)
{
    PTTControllerPlatform platform;
    platform.makeAudioCapture = [this](AudioCapture::FailureHandler onFailure) {
        ++capturesMade;
        auto made = std::make_unique<FakeAudioCapture>(log, std::move(onFailure));
        m_capture = made.get();
        return made;
    };
    platform.microphone = &microphone;
    platform.microphones = &microphones;
    platform.defaults = &defaults;
    platform.keySource = &keys;
    platform.accessibility = &accessibility;
    platform.privacySettings = &privacySettings;
    platform.insertion = withInsertion ? &insertion : nullptr;
    platform.announcer = &announcer;
    platform.usage = &usage;
    platform.clipboard = &clipboard;
    platform.replacements = &replacements;
    platform.timeDivisor = timeDivisor;
    m_controller = std::make_unique<PTTController>(model, coordinator, history, platform);
    m_controller->setCapsulePresenter(&capsule);
}

FakeAudioCapture& ControllerHarness::capture()
{
    Q_ASSERT(m_capture);
    return *m_capture;
}

bool ControllerHarness::waitUntil(const std::function<bool()>& done, int milliseconds)
{
    return QTest::qWaitFor(done, milliseconds);
}

void ControllerHarness::settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace quillvane::fakes

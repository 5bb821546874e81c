// Fills the history of the environment it runs in through the real store and the
// session keyring, as the application would have saved it over the past days:
//   history_seeder [--raw-audio] DAYS_AGO:ptt:TEXT | DAYS_AGO:longform:SECONDS:TEXT ...
// With --raw-audio the long recordings keep a second of audio each.
#include "core/Bundle.h"
#include "core/UserDefaults.h"
#include "history/TranscriptHistoryStore.h"
#include "platform/linux/secrets/LibsecretSecretStore.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>

using namespace quillvane;

namespace {

// The wall clock moved back by the day of the record being saved.
class SettableClock final : public HistoryClock {
public:
    HistoryDate now() const override { return m_system.now().addingSeconds(-offset); }
    QCoro::Task<bool> sleep(std::chrono::seconds duration, const QObject* owner) override
    {
        return m_system.sleep(duration, owner);
    }
    double offset = 0;

private:
    SystemHistoryClock m_system;
};

int fail(const char* why)
{
    std::fprintf(stderr, "history_seeder: %s\n", why);
    return 1;
}

// A second of audio through the writer, the file it finished; none when it failed.
QCoro::Task<std::optional<QString>> writeASecond(EncryptedRawAudioWriter* writer)
{
    auto append = writer->append(QList<float>(16000, 0.1f));
    const HistoryStatus appended = co_await append;
    if (!appended)
        co_return std::nullopt;
    auto finish = writer->finish();
    const auto finished = co_await finish;
    if (!finished || !finished.value())
        co_return std::nullopt;
    co_return *finished.value();
}

bool keepAudio(TranscriptHistoryStore& store, const SavedTranscript& record)
{
    auto writer = store.makeRawAudioWriter(record.id);
    if (!writer || !writer.value())
        return false;
    const std::optional<QString> file = QCoro::waitFor(writeASecond(writer.value().get()));
    return file && store.commitRawAudio(*file, record.id, record.createdAt, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList entries = application.arguments().mid(1);
    const bool rawAudio = entries.removeAll(QStringLiteral("--raw-audio")) > 0;

    auto clock = std::make_shared<SettableClock>();
    HistoryStoreEnvironment environment;
    environment.secretStore = std::make_shared<LibsecretSecretStore>();
    environment.keyService = Bundle::main().applicationIdentifier();
    environment.clock = clock;
    TranscriptHistoryStore store(UserDefaults::standard(), environment);
    if (!QTest::qWaitFor([&] { return store.isUsable(); }, 20000))
        return fail("the history did not open");
    if (rawAudio && !store.setRawAudioHistoryEnabled(true))
        return fail("raw audio could not be switched on");

    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() < 3)
            return fail("an entry is DAYS_AGO:ptt:TEXT or DAYS_AGO:longform:SECONDS:TEXT");
        clock->offset = parts[0].toDouble() * 86400;
        if (parts[1] == QLatin1String("ptt")) {
            if (!store.saveTranscript(parts.mid(2).join(QLatin1Char(':')), TranscriptSource::pushToTalk))
                return fail("a dictation could not be saved");
            continue;
        }
        const auto record = store.beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
        const QString text = parts.mid(3).join(QLatin1Char(':'));
        if (!record || !store.finishLongFormTranscript(record.value().id, text, parts.value(2).toLongLong(), true))
            return fail("a recording could not be saved");
        if (rawAudio && !keepAudio(store, record.value()))
            return fail("a recording's audio could not be kept");
    }
    return 0;
}

#include "tests/support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <sys/stat.h>

namespace {

using namespace quillvane::testing;

constexpr int kFinishWithinMs = 60000;
const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.\n");

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun transcribe(const std::string& audioPath, const QString& model = QStringLiteral(QUILLVANE_FIXTURE_MODEL),
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                   const QStringList& options = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLVANE_TRANSCRIBE), options + QStringList {model, QString::fromStdString(audioPath)});
    ToolRun run;
    run.finished = process.waitForFinished(kFinishWithinMs);
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Formats beyond the WAV the engine's own tool test uses reach the engine: the fixture
// model answers any audio with its one sentence.
TEST(TranscribeTool, RecognisesAudioFilesOfEveryCommonFormat)
{
    const struct {
        const char* name;
        int format;
        int rate;
        int channels;
    } cases[] = {
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1},
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2},
        {"tone.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 24000, 1},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2},
        {"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 8000, 1},
    };
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder.file(c.name);
        ASSERT_TRUE(writeAudioFile(path, c.format, c.rate, c.channels,
                                   toneOnFirstChannel(c.channels, c.rate, 2.0, 330.0, 0.3f)))
            << c.name;
        const ToolRun run = transcribe(path);
        ASSERT_TRUE(run.finished) << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, kSentence) << c.name;
    }
}

// Each unreadable input ends the tool at once with exit status 1 and one line naming the
// file and what is wrong with it; nothing reaches standard output.
TEST(TranscribeTool, NamesWhatIsWrongWithAnUnreadableInput)
{
    const TemporaryFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = folder.file("notes.wav");
    writeBytes(text, {std::byte('h'), std::byte('i')});
    const std::string flac = folder.file("cut.flac");
    ASSERT_TRUE(writeAudioFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                               toneOnFirstChannel(2, 44100, 2.0, 330.0, 0.3f)));
    const std::vector<std::byte> whole = readBytes(flac);
    writeBytes(flac, {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)});
    const std::string slow = folder.file("slow.wav");
    ASSERT_TRUE(writeAudioFile(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 500, 1, std::vector<float>(500)));

    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.file("absent.wav"), "no such file"},
        {folder.path(), "a folder, not an audio file"},
        {fifo, "not a regular file"},
        {text, "not an audio file in a known format"},
        {flac, "cannot be decoded: damaged, cut short"},
        {slow, "sample rate outside 1000 to 768000 Hz"},
    };
    for (const auto& c : cases) {
        const ToolRun run = transcribe(c.path);
        ASSERT_TRUE(run.finished) << c.path << " kept the tool waiting";
        EXPECT_EQ(run.exitCode, 1) << c.path;
        EXPECT_TRUE(run.out.isEmpty()) << c.path;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quillvane-transcribe: %1: %2")
                                           .arg(QString::fromStdString(c.path), QString::fromUtf8(c.reason))))
            << run.err.toStdString();
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
    }
}

// The options mean what the settings do: the languages fixture prefers German, then
// French, then English, and says another sentence after the prompt of its vocabulary.
TEST(TranscribeTool, LanguageVocabularyAndTranslationOptionsMeanWhatTheSettingsDo)
{
    const TemporaryFolder folder;
    const std::string audio = folder.file("tone.wav");
    ASSERT_TRUE(writeAudioFile(audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, toneOnFirstChannel(1, 16000, 2.0, 330.0, 0.3f)));
    const QString languages = QStringLiteral(QUILLVANE_LANGUAGES_MODEL);
    const QString english = QStringLiteral(QUILLVANE_ENGLISH_MODEL);
    const QString tooLong(300, QLatin1Char('x'));
    const struct {
        QStringList options;
        QString model;
        int exitCode;
        QString out;   // exactly, when the tool recognises
        QString err;   // contained in standard error
    } cases[] = {
        {{QStringLiteral("--timings")}, languages, 0, kSentence, QStringLiteral("language: de\n")},
        {{QStringLiteral("--timings"), QStringLiteral("--language"), QStringLiteral("auto")}, languages, 0, kSentence,
         QStringLiteral("language: de\n")},
        {{QStringLiteral("--timings"), QStringLiteral("--languages"), QStringLiteral("en,fr")}, languages, 0, kSentence,
         QStringLiteral("language: fr\n")},
        {{QStringLiteral("--timings"), QStringLiteral("--language"), QStringLiteral("ja")}, languages, 0, kSentence,
         QStringLiteral("language: ja\n")},
        {{QStringLiteral("--prompt"), QStringLiteral("Quillvane Kubernetes")}, languages, 0,
         QStringLiteral("The lazy fox jumps.\n"), {}},
        {{QStringLiteral("--prompt"), QStringLiteral(" , Quillvane Kubernetes,")}, languages, 0,
         QStringLiteral("The lazy fox jumps.\n"), {}},
        {{QStringLiteral("--prompt"), tooLong}, languages, 1, {},
         QStringLiteral("the words of --prompt take 301 tokens of this model, more than the 224")},
        {{QStringLiteral("--language"), QStringLiteral("xx")}, languages, 2, {}, QStringLiteral("unknown language \"xx\"")},
        {{QStringLiteral("--languages"), QStringLiteral("en,,fr")}, languages, 2, {}, QStringLiteral("unknown language \"\"")},
        {{QStringLiteral("--language"), QStringLiteral("de"), QStringLiteral("--languages"), QStringLiteral("fr")}, languages,
         2, {}, QStringLiteral("Usage: quillvane-transcribe")},
        {{QStringLiteral("--language")}, languages, 2, {}, QStringLiteral("Usage: quillvane-transcribe")},
        {{QStringLiteral("--timings"), QStringLiteral("--language"), QStringLiteral("de"), QStringLiteral("--translate")},
         english, 0, kSentence, QStringLiteral("this model knows English only")},
    };
    for (const auto& c : cases) {
        const QString what = c.options.join(QLatin1Char(' ')) + QLatin1Char(' ') + c.model;
        const ToolRun run = transcribe(audio, c.model, QProcessEnvironment::systemEnvironment(), c.options);
        ASSERT_TRUE(run.finished) << what.toStdString();
        EXPECT_EQ(run.exitCode, c.exitCode) << what.toStdString() << ": " << run.err.toStdString();
        EXPECT_EQ(run.out, c.out) << what.toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << what.toStdString() << ": " << run.err.toStdString();
    }
    // Asked to translate, the fixture, which knows no other task, no longer says its sentence.
    const ToolRun translated = transcribe(audio, languages, QProcessEnvironment::systemEnvironment(),
                                          {QStringLiteral("--translate")});
    EXPECT_EQ(translated.exitCode, 0);
    EXPECT_NE(translated.out, kSentence);
}

} // namespace

// An installed model can be named as the application's list of models names it; one
// that is not installed is named with where it would have to be.
TEST(TranscribeTool, NamesInstalledModelsByTheirCatalogueName)
{
    const TemporaryFolder folder;
    const QString models = QString::fromStdString(folder.file("data/quillvane/Models"));
    ASSERT_TRUE(QDir().mkpath(models));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), models + QStringLiteral("/ggml-base.en.bin")));
    const std::string audio = folder.file("tone.wav");
    ASSERT_TRUE(writeAudioFile(audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, toneOnFirstChannel(1, 16000, 1.0, 330.0, 0.3f)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(folder.file("data")));
    environment.remove(QStringLiteral("QUILLVANE_BUNDLE_DIR"));

    const ToolRun installed = transcribe(audio, QStringLiteral("base.en"), environment);
    ASSERT_TRUE(installed.finished);
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    EXPECT_EQ(installed.out, kSentence);

    const ToolRun missing = transcribe(audio, QStringLiteral("tiny"), environment);
    ASSERT_TRUE(missing.finished);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(missing.err, QStringLiteral("quillvane-transcribe: the tiny model is not installed: download it in "
                                          "Quillvane, or put ggml-tiny.bin in %1\n").arg(models));
}

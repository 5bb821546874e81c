#include "engine/service/LanguageProbe.h"
#include "engine/service/WhisperEngine.h"
#include "tests/support/AwaitTask.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillvane;

namespace {

std::vector<float> tone(double seconds)
{
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / 16000));
    return samples;
}

} // namespace

TEST(WhisperEngineTest, CleansSegmentTexts)
{
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"[BLANK_AUDIO]"}, ""},
        {{"  [BLANK_AUDIO]  "}, ""},
        {{"[BLANK_AUDIO] Hello"}, "Hello"},
        {{"[blank_audio]"}, "[blank_audio]"},
        {{" Hello world.", "  Next\tline\n here. "}, "Hello world. Next line here."},
        {{"one", "", "  ", "two"}, "one two"},
        {{"a[BLANK_AUDIO]b"}, "a b"},
        {{}, ""},
    };
    for (const auto& [segments, expected] : cases)
        EXPECT_EQ(WhisperEngine::cleanedTranscript(segments), expected) << segments.join('|').toStdString();
}

TEST(WhisperEngineTest, ThreadCountStaysBetweenOneAndEight)
{
    const std::vector<std::pair<int, int>> cases = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 8}, {11, 8}, {64, 8}};
    for (const auto& [processors, threads] : cases)
        EXPECT_EQ(WhisperEngine::recognitionThreadCount(processors), threads) << processors;
}

TEST(WhisperEngineTest, ErrorDescriptionsAreTheFixedTexts)
{
    EXPECT_EQ(WhisperTranscriptionError::modelCouldNotLoad(QStringLiteral("/opt/models/ggml-base.bin")).description(),
              QStringLiteral("Whisper could not load the bundled model at ggml-base.bin."));
    EXPECT_EQ(WhisperTranscriptionError::modelNotBundled().description(),
              QStringLiteral("The provisional Whisper model is missing from this app build."));
    EXPECT_EQ(WhisperTranscriptionError::transcriptionFailed().description(),
              QStringLiteral("Whisper transcription failed."));
    EXPECT_EQ(WhisperTranscriptionError::engineClosed().description(),
              QStringLiteral("The Whisper engine has been shut down."));
}

TEST(WhisperEngineTest, MissingModelFailsConstruction)
{
    const auto engine = WhisperEngine::create(QStringLiteral("/nonexistent/models/ggml-missing.bin"));
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error(), WhisperTranscriptionError::modelCouldNotLoad(QStringLiteral("/nonexistent/models/ggml-missing.bin")));
    EXPECT_EQ(engine.error().description(), QStringLiteral("Whisper could not load the bundled model at ggml-missing.bin."));
}

#ifdef QUILLVANE_FIXTURE_MODEL
TEST(WhisperEngineTest, FixtureModelGivesItsSentenceUntilClosed)
{
    auto created = WhisperEngine::create(QStringLiteral(QUILLVANE_FIXTURE_MODEL));
    ASSERT_TRUE(created) << created.error().description().toStdString();
    const std::shared_ptr<WhisperEngine> engine = created.value();

    const auto text = awaitTask(engine->transcribe(tone(3.0)));
    ASSERT_TRUE(text) << text.error().description().toStdString();
    EXPECT_EQ(text.value(), QStringLiteral("The quick brown fox jumps over the lazy dog."));

    awaitTask(engine->close());
    awaitTask(engine->close()); // closing twice is harmless
    const auto closed = awaitTask(engine->transcribe(tone(1.0)));
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), WhisperTranscriptionError::engineClosed());

    const auto empty = awaitTask(engine->transcribe({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.value(), QString());
}

TEST(WhisperEngineTest, CallsFromTheMainThreadRunOneAtATimeInOrder)
{
    auto created = WhisperEngine::create(QStringLiteral(QUILLVANE_FIXTURE_MODEL));
    ASSERT_TRUE(created);
    const std::shared_ptr<WhisperEngine> engine = created.value();
    auto first = engine->transcribe(tone(2.0));
    auto closing = engine->close();
    auto afterClose = engine->transcribe(tone(2.0));
    // The close queued between the two calls lets the first finish and refuses the second.
    EXPECT_TRUE(awaitTask(std::move(first)));
    awaitTask(std::move(closing));
    EXPECT_FALSE(awaitTask(std::move(afterClose)));
}
// A pass still running when the key comes up is stopped, so the final pass that
// is queued behind it starts at once; the stopped pass reports a failure, which
// its caller ignores, and the engine goes on.
TEST(WhisperEngineTest, StoppedPassEndsEarlyAndTheNextRuns)
{
    auto created = WhisperEngine::create(QStringLiteral(QUILLVANE_FIXTURE_MODEL));
    ASSERT_TRUE(created);
    const std::shared_ptr<WhisperEngine> engine = created.value();

    std::stop_source beforeStart;
    beforeStart.request_stop();
    EXPECT_FALSE(awaitTask(engine->transcribe(tone(2.0), beforeStart.get_token())));

    // Ten minutes of audio take the fixture model many windows; stopped at once,
    // the pass cannot finish them, and only a stop makes it fail.
    std::stop_source partialPass;
    auto partial = engine->transcribe(tone(600.0), partialPass.get_token());
    partialPass.request_stop();
    auto final = engine->transcribe(tone(3.0));
    EXPECT_FALSE(awaitTask(std::move(partial)));
    const auto text = awaitTask(std::move(final));
    ASSERT_TRUE(text);
    EXPECT_EQ(text.value(), QStringLiteral("The quick brown fox jumps over the lazy dog."));
}
#endif

#ifdef QUILLVANE_LANGUAGES_MODEL
namespace {

// The languages fixture prefers German, then French, then English; after the
// prompt of this vocabulary it says another sentence.
const QString kPrompt = QStringLiteral(" Quillvane Kubernetes");
const QString kPromptedSentence = QStringLiteral("The lazy fox jumps.");
const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

std::shared_ptr<WhisperEngine> engineFor(const char* path)
{
    auto created = WhisperEngine::create(QString::fromUtf8(path));
    EXPECT_TRUE(created) << path;
    return created ? created.value() : nullptr;
}

} // namespace

TEST(WhisperEngineTest, PassesFollowTheirOptions)
{
    const std::shared_ptr<WhisperEngine> engine = engineFor(QUILLVANE_LANGUAGES_MODEL);
    ASSERT_TRUE(engine);
    const struct {
        const char* what;
        RecognitionOptions options;
        QString text;
        QString language;
    } cases[] = {
        {"detected among all", {}, kSentence, QStringLiteral("de")},
        {"detected among the user's", {{}, {QStringLiteral("en"), QStringLiteral("fr")}}, kSentence, QStringLiteral("fr")},
        {"one language", {QStringLiteral("ja"), {QStringLiteral("en")}}, kSentence, QStringLiteral("ja")},
        {"the vocabulary as the prompt", {{}, {}, false, kPrompt}, kPromptedSentence, QStringLiteral("de")},
    };
    for (const auto& c : cases) {
        const auto recognized = awaitTask(engine->recognize(tone(3.0), c.options));
        ASSERT_TRUE(recognized) << c.what;
        EXPECT_EQ(recognized.value().text, c.text) << c.what;
        EXPECT_EQ(recognized.value().language, c.language) << c.what;
    }
    // The fixture knows no other task: asked to translate, it no longer says its sentence.
    const auto translated = awaitTask(engine->recognize(tone(3.0), {{}, {}, true}));
    ASSERT_TRUE(translated);
    EXPECT_NE(translated.value().text, kSentence);
    const auto unknown = awaitTask(engine->recognize(tone(3.0), {QStringLiteral("xx")}));
    EXPECT_FALSE(unknown);
}

// What the settings need of the model: whether it knows languages besides English, and
// how many tokens of the prompt's room a text takes.
TEST(WhisperEngineTest, TellsItsLanguagesAndCountsPromptTokens)
{
    const std::shared_ptr<WhisperEngine> engine = engineFor(QUILLVANE_LANGUAGES_MODEL);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->isMultilingual());
    EXPECT_EQ(engine->promptTokenBudget(), 224);
    EXPECT_EQ(engine->countTokens(kPrompt), 21); // the fixture's vocabulary is bytes
    EXPECT_EQ(engine->countTokens(QString()), 0);
    EXPECT_EQ(WhisperEngine::languageCodes().size(), 100);
    EXPECT_EQ(WhisperEngine::languageCodes().indexOf(QStringLiteral("de")), 2);
    awaitTask(engine->close());
    EXPECT_EQ(engine->countTokens(kPrompt), std::nullopt);

    const std::shared_ptr<WhisperEngine> english = engineFor(QUILLVANE_ENGLISH_MODEL);
    ASSERT_TRUE(english);
    EXPECT_FALSE(english->isMultilingual());
}

// A build on whisper.cpp keeps detection to the user's languages with a detection pass of
// its own; it chooses as our library does.
TEST(WhisperEngineTest, ASeparateDetectionPassChoosesAmongTheAllowedLanguages)
{
    whisper_context* context =
        whisper_init_from_file_with_params(QUILLVANE_LANGUAGES_MODEL, whisper_context_default_params());
    ASSERT_TRUE(context);
    const std::vector<float> audio = tone(3.0);
    const auto id = [](const char* code) { return whisper_lang_id(code); };
    EXPECT_EQ(likeliestLanguageAmong(context, audio, 2, {id("en"), id("fr")}), id("fr"));
    EXPECT_EQ(likeliestLanguageAmong(context, audio, 2, {id("ja"), id("en")}), id("en"));
    EXPECT_EQ(likeliestLanguageAmong(context, audio, 2, {id("de"), id("fr")}), id("de"));
    EXPECT_EQ(likeliestLanguageAmong(context, audio, 2, {-1}), -1);
    whisper_free(context);
}
#endif

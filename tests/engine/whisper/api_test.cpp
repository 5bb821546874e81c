#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "context.h"
#include "simd.h"
#include "test_models.h"
#include "whisper.h"

namespace {

struct Free {
    void operator()(whisper_context *ctx) const { whisper_free(ctx); }
};
using Context = std::unique_ptr<whisper_context, Free>;

Context load(const std::string &name)
{
    Context ctx(whisper_init_from_file_with_params(qvwtest::modelPath(name).c_str(), whisper_context_default_params()));
    EXPECT_TRUE(ctx) << name;
    return ctx;
}

// The parameters the application sets on top of the defaults.
whisper_full_params applicationParams()
{
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = 2;
    p.no_context = true;
    p.print_special = p.print_progress = p.print_realtime = p.print_timestamps = false;
    p.language = nullptr;
    return p;
}

struct Timed {
    int64_t t0, t1;
    std::string text;
};

std::vector<Timed> segments(whisper_context *ctx)
{
    std::vector<Timed> out;
    for (int i = 0; i < whisper_full_n_segments(ctx); ++i)
        out.push_back({whisper_full_get_segment_t0(ctx, i), whisper_full_get_segment_t1(ctx, i),
                       whisper_full_get_segment_text(ctx, i)});
    return out;
}

const std::string kSentence = std::string(" ") + qvwtest::kFixtureSentence;

TEST(Api, DefaultsAreTheDocumentedOnes)
{
    EXPECT_TRUE(whisper_context_default_params().use_gpu);
    const whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.n_max_text_ctx, 16384);
    EXPECT_EQ(p.offset_ms, 0);
    EXPECT_EQ(p.duration_ms, 0);
    EXPECT_FALSE(p.translate || p.no_context || p.no_timestamps || p.single_segment || p.token_timestamps);
    EXPECT_FALSE(p.split_on_word || p.tdrz_enable || p.detect_language || p.suppress_nst || p.vad);
    EXPECT_EQ(p.max_len, 0);
    EXPECT_EQ(p.max_tokens, 0);
    EXPECT_EQ(p.audio_ctx, 0);
    EXPECT_EQ(p.suppress_regex, nullptr);
    EXPECT_EQ(p.initial_prompt, nullptr);
    EXPECT_EQ(p.prompt_tokens, nullptr);
    EXPECT_EQ(p.prompt_n_tokens, 0);
    EXPECT_TRUE(p.suppress_blank);
    EXPECT_FLOAT_EQ(p.temperature, 0.0f);
    EXPECT_FLOAT_EQ(p.max_initial_ts, 1.0f);
    EXPECT_FLOAT_EQ(p.length_penalty, -1.0f);
    EXPECT_FLOAT_EQ(p.temperature_inc, 0.2f);
    EXPECT_FLOAT_EQ(p.entropy_thold, 2.4f);
    EXPECT_FLOAT_EQ(p.logprob_thold, -1.0f);
    EXPECT_FLOAT_EQ(p.no_speech_thold, 0.6f);
    EXPECT_EQ(p.greedy.best_of, 5);
    EXPECT_EQ(p.abort_callback, nullptr);
    EXPECT_EQ(p.abort_callback_user_data, nullptr);
    EXPECT_GE(p.n_threads, 1);
}

TEST(Api, FixtureModelsDecodeTheirSentenceWhateverTheAudio)
{
    if (qvwtest::namedKernelPathMissing())
        GTEST_SKIP() << "this processor does not run the kernels named in " << qvw::kKernelsVariable;
    for (const char *model : {"fixture-f16", "fixture-english", "fixture-q8_0"}) {
        Context ctx = load(model);
        for (float amplitude : {0.0f, 0.5f}) {
            const std::vector<float> audio = qvwtest::noise(5.0, amplitude);
            ASSERT_EQ(whisper_full(ctx.get(), applicationParams(), audio.data(), int(audio.size())), 0) << model;
            const std::vector<Timed> s = segments(ctx.get());
            ASSERT_EQ(s.size(), 1u) << model;
            EXPECT_EQ(s[0].text, kSentence) << model;
            EXPECT_EQ(s[0].t0, 0) << model;
            EXPECT_EQ(s[0].t1, qvwtest::kFixtureEndCentiseconds) << model;
            EXPECT_STREQ(whisper_lang_str(whisper_full_lang_id(ctx.get())), "en") << model;
        }
    }
}

// Without earlier text in the prompt (n_max_text_ctx 0) every window sees
// the fixture's own prompt and decodes its sentence.
TEST(Api, LongInputIsDecodedWindowByWindow)
{
    Context ctx = load("fixture-f16");
    const std::vector<float> audio = qvwtest::noise(65.0);
    whisper_full_params p = applicationParams();
    p.n_max_text_ctx = 0;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    const std::vector<Timed> s = segments(ctx.get());
    ASSERT_EQ(s.size(), 3u);
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].text, kSentence);
        EXPECT_EQ(s[i].t0, int64_t(i) * 3000);
        EXPECT_EQ(s[i].t1, int64_t(i) * 3000 + qvwtest::kFixtureEndCentiseconds);
    }
}

TEST(Api, OffsetAndOptionsShapeTheSegments)
{
    Context ctx = load("fixture-f16");
    const std::vector<float> audio = qvwtest::noise(20.0);
    whisper_full_params p = applicationParams();
    p.offset_ms = 12000;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(segments(ctx.get()).size(), 1u);
    EXPECT_EQ(segments(ctx.get())[0].t0, 1200);

    p = applicationParams();
    p.no_timestamps = true;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(segments(ctx.get()).size(), 1u);
    EXPECT_EQ(segments(ctx.get())[0].t1, 2000); // the whole input, no timestamps to cut at

    p = applicationParams();
    p.detect_language = true;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 0);
    EXPECT_STREQ(whisper_lang_str(whisper_full_lang_id(ctx.get())), "en");
}

std::string describe(const std::vector<Timed> &segments)
{
    std::ostringstream out;
    for (const Timed &s : segments)
        out << '[' << s.t0 << ',' << s.t1 << ']' << s.text << ' ';
    return out.str();
}

// The decoding rules whisper.cpp applies, each shown by a fixture that
// decodes a scripted window (see the test models' scripts).
TEST(Api, DecodingRulesFollowWhisperCpp)
{
    if (qvwtest::namedKernelPathMissing())
        GTEST_SKIP() << "this processor does not run the kernels named in " << qvw::kKernelsVariable;
    const struct {
        const char *rule;
        const char *model;
        double seconds;
        int maxTextContext;
        std::vector<Timed> expected;
    } cases[] = {
        // A window's decoding ends at the first timestamp within 100 ms of the
        // end of the audio or past it, and no time is reported past the end.
        {"ends at a timestamp past the audio", "fixture-past-end", 11.0, 16384,
         {{0, 1000, " The quick"}, {1000, 1100, " brown fox"}}},
        {"a timestamp inside the audio goes on", "fixture-past-end", 30.0, 16384,
         {{0, 1000, " The quick"}, {1000, 2500, " brown fox"}, {2500, 2900, " jumps"}}},
        // The first token may be text when text is likelier than every
        // timestamp together; the segment then starts at the likeliest
        // timestamp of that first step.
        {"text may open a window", "fixture-text-first", 5.0, 16384, {{40, 100, " The quick"}}},
        // A timestamp may repeat the one before it, closing a segment that lasts no time.
        {"segments may last no time", "fixture-zero-length", 5.0, 16384, {{50, 50, " The"}, {50, 100, " quick"}}},
        // A remainder under 100 ms after the last window is not decoded.
        {"a 50 ms tail is ignored", "fixture-f16", 30.05, 0, {{0, 300, kSentence}}},
        {"a 200 ms tail is decoded", "fixture-f16", 30.2, 0, {{0, 300, kSentence}, {3000, 3020, kSentence}}},
        // A last window of 5 s or less is decoded without the text before it,
        // which would otherwise change what the fixture decodes.
        {"a short last window sees no earlier text", "fixture-f16", 35.0, 16384,
         {{0, 300, kSentence}, {3000, 3300, kSentence}}},
    };
    for (const auto &c : cases) {
        Context ctx = load(c.model);
        const std::vector<float> audio = qvwtest::noise(c.seconds);
        whisper_full_params p = applicationParams();
        p.n_max_text_ctx = c.maxTextContext;
        p.temperature_inc = 0.0f;
        ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0) << c.rule;
        const std::vector<Timed> s = segments(ctx.get());
        ASSERT_EQ(s.size(), c.expected.size()) << c.rule << ": " << describe(s);
        for (size_t i = 0; i < s.size(); ++i) {
            EXPECT_EQ(s[i].t0, c.expected[i].t0) << c.rule << ": " << describe(s);
            EXPECT_EQ(s[i].t1, c.expected[i].t1) << c.rule << ": " << describe(s);
            EXPECT_EQ(s[i].text, c.expected[i].text) << c.rule << ": " << describe(s);
        }
    }
}

// A window samples at most 220 tokens (half the text context less four).
TEST(Api, AWindowSamplesAtMost220Tokens)
{
    Context ctx = load("fixture-endless");
    const std::vector<float> audio = qvwtest::noise(5.0);
    whisper_full_params p = applicationParams();
    p.temperature_inc = 0.0f;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(whisper_full_n_segments(ctx.get()), 1);
    const std::string text = whisper_full_get_segment_text(ctx.get(), 0);
    size_t words = 0;
    for (size_t at = text.find(" The"); at != std::string::npos; at = text.find(" The", at + 1))
        ++words;
    EXPECT_EQ(words, 220u);
}

// Within one call each window's text is the prompt of the next, even with
// no_context (which only drops the text of earlier calls): the fixture,
// whose sentence depends on token positions, then decodes something else in
// the second window.
TEST(Api, WindowTextFeedsTheNextWindowWithinACall)
{
    Context ctx = load("fixture-f16");
    const std::vector<float> audio = qvwtest::noise(40.0);
    whisper_full_params p = applicationParams();
    p.temperature_inc = 0.0f;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    const std::vector<Timed> s = segments(ctx.get());
    ASSERT_GE(s.size(), 1u);
    EXPECT_EQ(s[0].text, kSentence);
    for (size_t i = 1; i < s.size(); ++i)
        EXPECT_NE(s[i].text, kSentence) << describe(s);
}

// The fixture's sentence depends on token positions, so earlier text fed
// back as a prompt shows up as a different result.
TEST(Api, EarlierTextIsFedBackOnlyWithContext)
{
    Context ctx = load("fixture-f16");
    const std::vector<float> audio = qvwtest::noise(3.0);
    whisper_full_params p = applicationParams();
    p.no_context = false;
    p.temperature_inc = 0.0f;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(segments(ctx.get()).size(), 1u);
    EXPECT_EQ(segments(ctx.get())[0].text, kSentence); // nothing earlier yet
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_TRUE(segments(ctx.get()).empty() || segments(ctx.get())[0].text != kSentence);
    p.no_context = true;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(segments(ctx.get()).size(), 1u);
    EXPECT_EQ(segments(ctx.get())[0].text, kSentence);
}

// A window counts as silence only when the no-speech token is likely and the
// decoded text is unlikely at the same time.
TEST(Api, NoSpeechNeedsBothThresholds)
{
    Context ctx = load("fixture-no-speech");
    const std::vector<float> audio = qvwtest::noise(5.0);
    whisper_full_params p = applicationParams();
    p.language = "en";
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 1); // confident text is kept
    p.logprob_thold = 1.0f; // above any mean log-probability: every text counts as unlikely
    p.temperature_inc = 0.0f;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 0);
    p.no_speech_thold = 1.0f;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 1);
}

// A random model repeats itself, which the fallback answers with sampling at
// rising temperatures; without fallback the window is decoded once.
TEST(Api, TemperatureFallbackRetriesRepetitiveWindows)
{
    Context ctx = load("random-f16");
    const std::vector<float> audio = qvwtest::noise(3.0);
    whisper_full_params p = applicationParams();
    p.temperature_inc = 0.0f;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    const int64_t once = ctx->timings.decodedTokens;
    EXPECT_LE(once, 448);
    p.temperature_inc = 0.5f; // greedy, then 5 candidates at 0.5 and at 1.0
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_GT(ctx->timings.decodedTokens - once, 5 * once / 2);
}

// Weights are not checked for being numbers; a model that is all NaN at the
// end must still finish, greedy or sampling, and stop decoding a window at the
// first logits that are not numbers instead of trying every temperature.
TEST(Api, ModelWithNonFiniteWeightsStillFinishes)
{
    std::vector<char> bytes = qvwtest::readFile(qvwtest::modelPath("fixture-f16"));
    const std::string name = "decoder.ln.weight";
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const uint32_t nan = 0x7fc00000;
    for (size_t i = 0; i < 64; ++i)
        std::memcpy(&*(at + long(name.size() + 4 * i)), &nan, 4);
    const std::string path = qvwtest::writeTemporary("nan.bin", bytes);
    Context ctx(whisper_init_from_file_with_params(path.c_str(), whisper_context_default_params()));
    ASSERT_TRUE(ctx);
    const std::vector<float> audio = qvwtest::noise(2.0);
    for (float temperature : {0.0f, 0.5f}) {
        whisper_full_params p = applicationParams();
        p.temperature = temperature;
        const int64_t before = ctx->timings.decodedTokens;
        EXPECT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0) << temperature;
        EXPECT_EQ(whisper_full_n_segments(ctx.get()), 0);
        // The language token and the prompt, nothing sampled.
        EXPECT_LE(ctx->timings.decodedTokens - before, 4) << temperature;
    }
}

// Samples far beyond full scale are clipped by the front end, so the model
// sees numbers and the fixture decodes its sentence.
TEST(Api, HugeSamplesStillDecode)
{
    Context ctx = load("fixture-f16");
    std::vector<float> audio = qvwtest::noise(2.0);
    for (float &s : audio)
        s *= 1e19f;
    ASSERT_EQ(whisper_full(ctx.get(), applicationParams(), audio.data(), int(audio.size())), 0);
    ASSERT_EQ(whisper_full_n_segments(ctx.get()), 1);
    EXPECT_EQ(segments(ctx.get())[0].text, kSentence);
}

// Temperatures that are not numbers or negative are refused at once; they
// used to loop forever as soon as a window needed fallback.
TEST(Api, InvalidTemperaturesAreRefused)
{
    Context ctx = load("random-f16");
    const std::vector<float> audio = qvwtest::noise(1.0);
    const struct {
        float temperature, step;
    } cases[] = {{NAN, 0.2f}, {INFINITY, 0.2f}, {-0.1f, 0.2f}, {0.0f, NAN}, {0.0f, -0.2f}, {0.0f, INFINITY}};
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        whisper_full_params p = applicationParams();
        p.temperature = c.temperature;
        p.temperature_inc = c.step;
        EXPECT_LT(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0) << c.temperature << " " << c.step;
    }
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("temperature"), std::string::npos);
}

// Sampled candidates are decoded side by side, each with its own cache and
// logits, so a caller's best_of would otherwise set the call's memory: up to
// eight are decoded, more are refused before anything is allocated for them.
TEST(Api, MoreThanEightCandidatesAreRefused)
{
    Context ctx = load("random-f16");
    const std::vector<float> audio = qvwtest::noise(1.0);
    whisper_full_params p = applicationParams();
    p.temperature = 0.5f;
    p.greedy.best_of = 8;
    EXPECT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    for (int bestOf : {9, 1 << 20}) {
        p.greedy.best_of = bestOf;
        testing::internal::CaptureStderr();
        EXPECT_LT(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0) << bestOf;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("best_of"), std::string::npos) << bestOf;
    }
}

// The callback is asked between mel blocks, encoder layers and decoder
// steps; the first "stop" ends the call with a negative code and no further
// question. A call that is never stopped asks at every one of those steps.
TEST(Api, AbortCallbackStopsTheCallAtTheNextStep)
{
    Context ctx = load("fixture-f16");
    const std::vector<float> audio = qvwtest::noise(40.0);
    whisper_full_params p = applicationParams();
    qvwtest::AbortAfter never{1 << 30};
    p.abort_callback = qvwtest::AbortAfter::callback;
    p.abort_callback_user_data = &never;
    const int64_t tokensBefore = ctx->timings.decodedTokens;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(whisper_full_n_segments(ctx.get()), 2);
    // Two windows of the two-layer fixture encoder, and a question per
    // decoder step, where a step decodes a token of each of the best_of
    // candidates sampled together.
    EXPECT_GE(int64_t(never.asked), 2 * 2 + (ctx->timings.decodedTokens - tokensBefore) / (2 * p.greedy.best_of));

    for (int allowed : {0, 1, 3, 10, never.asked / 2, never.asked - 1}) {
        qvwtest::AbortAfter abort{allowed};
        p.abort_callback_user_data = &abort;
        EXPECT_LT(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0) << allowed;
        EXPECT_EQ(abort.asked, allowed + 1) << allowed;
        EXPECT_LE(whisper_full_n_segments(ctx.get()), 1) << allowed;
    }
    p.abort_callback = nullptr;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 2);
}

TEST(Api, FailuresLeaveTheContextUsable)
{
    Context ctx = load("fixture-f16");
    const std::vector<float> audio = qvwtest::noise(2.0);
    const whisper_full_params good = applicationParams();
    ASSERT_EQ(whisper_full(ctx.get(), good, audio.data(), int(audio.size())), 0);
    ASSERT_EQ(whisper_full_n_segments(ctx.get()), 1);

    testing::internal::CaptureStderr();
    EXPECT_LT(whisper_full(nullptr, good, audio.data(), int(audio.size())), 0);
    EXPECT_LT(whisper_full(ctx.get(), good, nullptr, 100), 0);
    EXPECT_LT(whisper_full(ctx.get(), good, audio.data(), -1), 0);
    whisper_full_params bad = good;
    bad.language = "xx";
    EXPECT_LT(whisper_full(ctx.get(), bad, audio.data(), int(audio.size())), 0);
    bad = good;
    bad.tdrz_enable = true;
    EXPECT_LT(whisper_full(ctx.get(), bad, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 0); // a failed call leaves no stale text
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(whisper_full(ctx.get(), good, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 1);
    EXPECT_EQ(whisper_full_get_segment_text(ctx.get(), 1), nullptr);
    EXPECT_EQ(whisper_full_get_segment_text(ctx.get(), -1), nullptr);
    EXPECT_EQ(whisper_full_get_segment_t0(ctx.get(), 5), -1);

    ASSERT_EQ(whisper_full(ctx.get(), good, audio.data(), 0), 0);
    EXPECT_EQ(whisper_full_n_segments(ctx.get()), 0);
}

std::string decodedText(whisper_context *ctx)
{
    std::string text;
    for (const Timed &s : segments(ctx))
        text += s.text;
    return text;
}

// The fixture prefers German, then French, then English for detection, ahead
// of every other language; the sentence is decoded whichever is chosen.
TEST(Api, DetectionChoosesTheLikeliestOfTheAllowedLanguages)
{
    Context ctx = load("fixture-languages");
    const std::vector<float> audio = qvwtest::noise(3.0);
    const struct {
        std::vector<int> allowed;
        const char *chosen;
    } cases[] = {
        {{}, "de"},
        {{whisper_lang_id("en"), whisper_lang_id("fr")}, "fr"},
        {{whisper_lang_id("en")}, "en"},
        {{whisper_lang_id("ja"), whisper_lang_id("en")}, "en"},
        {{whisper_lang_id("ja")}, "ja"},
        {{-3, whisper_lang_max_id() + 1, 99}, "de"}, // none the model knows: every language
    };
    for (const auto &c : cases) {
        whisper_full_params p = applicationParams();
        p.detect_language_ids = c.allowed.empty() ? nullptr : c.allowed.data();
        p.detect_language_n_ids = int(c.allowed.size());
        ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0) << c.chosen;
        EXPECT_STREQ(whisper_lang_str(whisper_full_lang_id(ctx.get())), c.chosen);
        EXPECT_EQ(decodedText(ctx.get()), kSentence) << c.chosen;
    }
}

// A language given skips detection: the pass decodes one token fewer (the
// language after start-of-transcript), whatever detection would have chosen.
TEST(Api, AGivenLanguageSkipsDetection)
{
    Context ctx = load("fixture-languages");
    const std::vector<float> audio = qvwtest::noise(3.0);
    whisper_full_params p = applicationParams();
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    const int64_t detecting = ctx->timings.decodedTokens;
    p.language = "ja";
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(ctx->timings.decodedTokens - detecting, detecting - 1);
    EXPECT_STREQ(whisper_lang_str(whisper_full_lang_id(ctx.get())), "ja");
    EXPECT_EQ(decodedText(ctx.get()), kSentence);
}

// whisper.cpp's separate detection pass: every language's probability.
TEST(Api, ADetectionPassGivesEveryLanguagesProbability)
{
    Context ctx = load("fixture-languages");
    const std::vector<float> audio = qvwtest::noise(3.0);
    ASSERT_EQ(whisper_pcm_to_mel(ctx.get(), audio.data(), int(audio.size()), 2), 0);
    std::vector<float> p(size_t(whisper_lang_max_id()) + 1, -1.0f);
    ASSERT_EQ(whisper_lang_auto_detect(ctx.get(), 0, 2, p.data()), whisper_lang_id("de"));
    const float de = p[size_t(whisper_lang_id("de"))], fr = p[size_t(whisper_lang_id("fr"))],
                en = p[size_t(whisper_lang_id("en"))];
    EXPECT_GT(de, fr);
    EXPECT_GT(fr, en);
    float sum = 0, others = 0;
    for (size_t id = 0; id < p.size(); ++id) {
        sum += p[id];
        if (int(id) != whisper_lang_id("de") && int(id) != whisper_lang_id("fr") && int(id) != whisper_lang_id("en"))
            others = std::max(others, p[id]);
    }
    EXPECT_NEAR(sum, 1.0f, 1e-4f);
    EXPECT_LT(others, en);
    EXPECT_EQ(p[size_t(whisper_lang_id("yue"))], 0.0f); // a language this model does not know

    EXPECT_LT(whisper_lang_auto_detect(ctx.get(), 5000, 2, p.data()), 0); // past the audio
    EXPECT_LT(whisper_lang_auto_detect(nullptr, 0, 2, p.data()), 0);
    EXPECT_LT(whisper_pcm_to_mel(ctx.get(), nullptr, 10, 2), 0);

    Context english = load("fixture-english");
    ASSERT_EQ(whisper_pcm_to_mel(english.get(), audio.data(), int(audio.size()), 2), 0);
    ASSERT_EQ(whisper_lang_auto_detect(english.get(), 0, 2, p.data()), whisper_lang_id("en"));
    EXPECT_EQ(p[size_t(whisper_lang_id("en"))], 1.0f);
}

TEST(Api, LanguagesTokensAndTheTextContextAreReadable)
{
    EXPECT_EQ(whisper_lang_id("de"), 2);
    EXPECT_EQ(whisper_lang_id("xx"), -1);
    EXPECT_STREQ(whisper_lang_str(whisper_lang_max_id()), "yue");
    EXPECT_EQ(whisper_lang_str(whisper_lang_max_id() + 1), nullptr);

    Context ctx = load("fixture-f16");
    EXPECT_EQ(whisper_is_multilingual(ctx.get()), 1);
    EXPECT_EQ(whisper_is_multilingual(load("fixture-english").get()), 0);
    EXPECT_EQ(whisper_n_text_ctx(ctx.get()), 448);
    // The fixture's vocabulary: single bytes, and its sentence's words.
    whisper_token tokens[16] = {};
    EXPECT_EQ(whisper_tokenize(ctx.get(), " Kubernetes", tokens, 16), 11);
    EXPECT_EQ(whisper_tokenize(ctx.get(), " The lazy dog", tokens, 16), 3);
    EXPECT_EQ(tokens[0], 1000);
    tokens[0] = -1;
    EXPECT_EQ(whisper_tokenize(ctx.get(), " Kubernetes", tokens, 4), -11);
    EXPECT_EQ(tokens[0], -1); // nothing written
    EXPECT_EQ(whisper_tokenize(ctx.get(), "", tokens, 0), 0);
}

// The prompted fixture says "The" after no prompt and its other sentence after
// a prompt of exactly eleven tokens, as text or as tokens.
TEST(Api, APromptBeforeTheFirstWindowReachesTheDecoder)
{
    Context ctx = load("fixture-prompted");
    const std::vector<float> audio = qvwtest::noise(3.0);
    whisper_full_params p = applicationParams();
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(decodedText(ctx.get()), " The");

    p.initial_prompt = " Kubernetes";
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(decodedText(ctx.get()), " The lazy dog.");

    whisper_token tokens[16];
    const int count = whisper_tokenize(ctx.get(), " Kubernetes", tokens, 16);
    p.initial_prompt = nullptr;
    p.prompt_tokens = tokens;
    p.prompt_n_tokens = count;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_EQ(decodedText(ctx.get()), " The lazy dog.");

    p.prompt_n_tokens = count - 1;
    ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0);
    EXPECT_NE(decodedText(ctx.get()), " The lazy dog.");
}

} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>

#include "decoder.h"
#include "model.h"
#include "search.h"
#include "stop.h"
#include "test_models.h"
#include "whisper.h"

namespace {

using qvw::Token;

struct Fixture {
    qvw::Vocabulary vocab;
    qvw::SpecialTokens s;
    Fixture()
    {
        vocab.special = s = qvw::specialTokensFor(qvw::kMultilingualVocabSize);
        vocab.multilingual = true;
        vocab.text.assign(qvw::kMultilingualVocabSize, std::string(" word"));
        vocab.text[220] = std::string(" ");
        vocab.text[300] = std::string(" ♪");
        vocab.text[301] = std::string("(");
        for (Token t = s.eot; t < qvw::kMultilingualVocabSize; ++t)
            vocab.text[size_t(t)].clear();
    }
    Token ts(int step) const { return s.timestampBegin + step; }

    std::vector<float> logitsAfter(const std::vector<Token> &sampled, whisper_full_params p,
                                   std::vector<float> logits = {}) const
    {
        if (logits.empty()) {
            // Clear favourites among the words and the end, so that
            // timestamps are not forced by their joint probability.
            logits.assign(qvw::kMultilingualVocabSize, 0.0f);
            logits[500] = logits[501] = logits[size_t(s.eot)] = 12.0f;
        }
        qvw::applyRules(qvw::makeRules(vocab, p), s, sampled, logits);
        return logits;
    }
};

bool allowed(const std::vector<float> &logits, Token t)
{
    return std::isfinite(logits[size_t(t)]);
}

whisper_full_params defaults()
{
    return whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
}

// The first token is text or a timestamp no later than max_initial_ts.
TEST(SearchRules, FirstTokenIsTextOrAnEarlyTimestamp)
{
    const Fixture f;
    const std::vector<float> l = f.logitsAfter({}, defaults());
    EXPECT_TRUE(allowed(l, 500));
    EXPECT_FALSE(allowed(l, f.s.eot));
    EXPECT_TRUE(allowed(l, f.ts(0)));
    EXPECT_TRUE(allowed(l, f.ts(50)));  // 1.00 s, the default limit
    EXPECT_FALSE(allowed(l, f.ts(51)));
}

// Timestamps never go below the last one; an equal one may close a segment
// that lasts no time.
TEST(SearchRules, TimestampsPairUpAndNeverGoBack)
{
    const Fixture f;
    const struct {
        const char *name;
        std::vector<Token> sampled;
        std::vector<Token> allowedTokens;
        std::vector<Token> forbidden;
    } cases[] = {
        {"text after an opening timestamp", {f.ts(10), 500}, {501, f.ts(10), f.ts(11), f.s.eot}, {f.ts(9), f.ts(3)}},
        {"closing timestamp needs a partner or the end", {f.ts(0), 500, f.ts(40)},
         {f.ts(40), f.ts(90), f.s.eot}, {501, f.ts(39)}},
        {"a pair is followed by text", {f.ts(0), 500, f.ts(40), f.ts(40)}, {501, f.s.eot}, {f.ts(41), f.ts(40)}},
    };
    for (const auto &c : cases) {
        const std::vector<float> l = f.logitsAfter(c.sampled, defaults());
        for (Token t : c.allowedTokens)
            EXPECT_TRUE(allowed(l, t)) << c.name << ": " << t;
        for (Token t : c.forbidden)
            EXPECT_FALSE(allowed(l, t)) << c.name << ": " << t;
    }
}

TEST(SearchRules, SpecialTokensAreNeverSampled)
{
    const Fixture f;
    const std::vector<float> l = f.logitsAfter({f.ts(0), 500}, defaults());
    for (Token t : {f.s.sot, Token(f.s.sot + 1), f.s.translate, f.s.transcribe, f.s.startOfLm, f.s.previous,
                    f.s.noSpeech, f.s.noTimestamps})
        EXPECT_FALSE(allowed(l, t)) << t;
}

TEST(SearchRules, BlankAndEndAreForbiddenOnlyAsTheFirstTextToken)
{
    const Fixture f;
    whisper_full_params p = defaults();
    p.no_timestamps = true;
    EXPECT_FALSE(allowed(f.logitsAfter({}, p), 220));
    EXPECT_FALSE(allowed(f.logitsAfter({}, p), f.s.eot));
    EXPECT_TRUE(allowed(f.logitsAfter({500}, p), 220));
    EXPECT_FALSE(allowed(f.logitsAfter({500}, p), f.ts(0))); // no timestamps at all
    p.suppress_blank = false;
    EXPECT_TRUE(allowed(f.logitsAfter({}, p), 220));
}

TEST(SearchRules, NonSpeechTokensOnlyWhenAsked)
{
    const Fixture f;
    whisper_full_params p = defaults();
    const std::vector<Token> sampled = {f.ts(0), 500};
    EXPECT_TRUE(allowed(f.logitsAfter(sampled, p), 300));
    p.suppress_nst = true;
    EXPECT_FALSE(allowed(f.logitsAfter(sampled, p), 300));
    EXPECT_FALSE(allowed(f.logitsAfter(sampled, p), 301));
    EXPECT_TRUE(allowed(f.logitsAfter(sampled, p), 500));
}

TEST(SearchRules, TimestampIsForcedWhenTimestampsTogetherOutweighText)
{
    const Fixture f;
    std::vector<float> logits(qvw::kMultilingualVocabSize, -5.0f);
    logits[500] = 3.0f;
    for (Token t = f.ts(0); t < qvw::kMultilingualVocabSize; ++t)
        logits[size_t(t)] = 0.5f; // each below the best word, together far above
    const std::vector<float> l = f.logitsAfter({f.ts(0), 500}, defaults(), logits);
    EXPECT_FALSE(allowed(l, 500));
    EXPECT_TRUE(allowed(l, f.ts(20)));
}

// A step too small to reach 1.0 in a sensible number of tries is bounded by
// count instead of looping (nearly) forever.
TEST(Fallback, TemperaturesRiseToOneAndAreBoundedInNumber)
{
    const struct {
        float first, step;
        std::vector<float> expected;
    } cases[] = {
        {0.0f, 0.2f, {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}},
        {0.0f, 0.0f, {0.0f}},
        {0.5f, 0.5f, {0.5f, 1.0f}},
        {1.5f, 0.2f, {1.5f}},
        {0.3f, 0.3f, {0.3f, 0.6f, 0.9f}},
    };
    for (const auto &c : cases) {
        const std::vector<float> t = qvw::fallbackTemperatures(c.first, c.step);
        ASSERT_EQ(t.size(), c.expected.size()) << c.first << " " << c.step;
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_NEAR(t[i], c.expected[i], 1e-6f) << c.first << " " << c.step;
    }
    const std::vector<float> tiny = qvw::fallbackTemperatures(0.0f, 1e-9f);
    EXPECT_EQ(tiny.size(), size_t(qvw::kMaxTemperatures));
    EXPECT_TRUE(std::is_sorted(tiny.begin(), tiny.end()));
}

// Candidates sampled together each end on their own: a random model sampled
// hot over very short audio gives candidates of different lengths (each ends
// at its first timestamp past the audio, or at the end of text), and each
// comes out as it does decoded apart from the others with its own generator,
// so none was cut short by another's end or carried past its own. The abort
// callback is asked once per step and stops them all.
// A model (the random one unless named) with its prompt decoded over random
// encoder output: where a window's candidates start from.
struct RandomWindow {
    qvw::Model model;
    qvw::ThreadPool pool{2};
    std::unique_ptr<qvw::Decoder> decoder;
    qvw::CrossCache cross;
    qvw::SelfCache cache;
    std::vector<float> logits;

    explicit RandomWindow(const char *name = "random-f16")
    {
        if (!qvw::loadModel(qvwtest::modelPath(name).c_str(), model))
            return;
        decoder = std::make_unique<qvw::Decoder>(model);
        std::mt19937 rng(5);
        std::normal_distribution<float> normal;
        std::vector<float> encoded(size_t(model.hp.n_audio_ctx) * size_t(model.hp.n_audio_state));
        for (float &v : encoded)
            v = normal(rng);
        decoder->computeCross(encoded, cross, pool);
        const qvw::SpecialTokens &s = model.vocab.special;
        const std::vector<qvw::Token> prompt = {s.sot, s.sot + 1, s.transcribe};
        cache = decoder->emptyCache();
        logits.resize(size_t(model.hp.n_vocab));
        decoder->decode(cross, cache, prompt.data(), int(prompt.size()), logits.data(), pool);
    }
};

std::vector<std::mt19937> generators(unsigned first, unsigned count)
{
    std::vector<std::mt19937> g;
    for (unsigned i = first; i < first + count; ++i)
        g.emplace_back(i);
    return g;
}

TEST(Fallback, CandidatesDecodedTogetherEndOnTheirOwn)
{
    RandomWindow w;
    ASSERT_TRUE(w.decoder);
    const qvw::Model &model = w.model;
    qvw::Decoder &decoder = *w.decoder;
    qvw::ThreadPool &pool = w.pool;
    const qvw::CrossCache &cross = w.cross;
    const qvw::SelfCache &cache = w.cache;
    const std::vector<float> &logits = w.logits;

    whisper_full_params params = defaults();
    const qvw::SearchRules rules = qvw::makeRules(model.vocab, params);
    qvwtest::AbortAfter never{1 << 30};
    const qvw::StopCheck stop(qvwtest::AbortAfter::callback, &never);
    qvw::WindowSearch search(model, decoder, pool, rules, params, stop);
    // Audio ending 120 ms in: any timestamp but the first ends a candidate.
    // At a high temperature the draws spread out, so that the random
    // model's favourite tokens do not keep every candidate on the same
    // course to the token cap.
    constexpr int kFramesLeft = 12;
    constexpr float kTemperature = 3.0f;

    int64_t togetherSteps = 0;
    const std::vector<qvw::WindowResult> together =
        search.candidates(cross, cache, logits, kTemperature, kFramesLeft, generators(1, 5), togetherSteps);
    ASSERT_EQ(together.size(), 5u);
    const int64_t questions = never.asked;
    std::set<size_t> lengths;
    for (const qvw::WindowResult &r : together)
        lengths.insert(r.tokens.size());
    EXPECT_GE(lengths.size(), 3u); // the case shows candidates ending at different steps
    const size_t longest = *lengths.rbegin(), secondLongest = *std::next(lengths.rbegin());
    for (unsigned i = 0; i < 5; ++i) {
        // Twins of one generator stay two to a step to their common end, so
        // every step takes the several-sequence products; a batch of one
        // takes the single-sequence ones, whose sums round differently. So
        // only the longest candidate, alone in its last steps, is compared
        // no further than the others went.
        int64_t twinSteps = 0;
        const std::vector<qvw::WindowResult> twins =
            search.candidates(cross, cache, logits, kTemperature, kFramesLeft, {std::mt19937(1 + i), std::mt19937(1 + i)},
                              twinSteps);
        ASSERT_EQ(twins.size(), 2u);
        ASSERT_EQ(twins[0].tokens, twins[1].tokens);
        const std::vector<Token> &mine = together[i].tokens, &alone = twins[0].tokens;
        if (mine.size() < longest) {
            EXPECT_EQ(mine, alone) << "candidate " << i;
            EXPECT_NEAR(together[i].sumLogprob, twins[0].sumLogprob, 1e-3) << "candidate " << i;
        } else {
            ASSERT_GE(alone.size(), secondLongest) << "candidate " << i;
            EXPECT_TRUE(std::equal(alone.begin(), alone.begin() + long(secondLongest), mine.begin()))
                << "candidate " << i;
        }
    }
    // One question per step: the longest candidate decoded after each of its
    // tokens but the last, and after that too if it then sampled the end of text.
    EXPECT_GE(questions, int64_t(longest) - 1) << "asked once per step, as long as any candidate goes on";
    EXPECT_LE(questions, int64_t(longest));
    EXPECT_GE(togetherSteps, questions);

    qvwtest::AbortAfter abort{3};
    const qvw::StopCheck stopping(qvwtest::AbortAfter::callback, &abort);
    qvw::WindowSearch stopped(model, decoder, pool, rules, params, stopping);
    int64_t stoppedSteps = 0;
    const std::vector<qvw::WindowResult> cut =
        stopped.candidates(cross, cache, logits, kTemperature, kFramesLeft, generators(1, 5), stoppedSteps);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(cut[0].stopped);
    EXPECT_EQ(abort.asked, 4);
    EXPECT_LE(stoppedSteps, 3 * 5);
}

// Sampled candidates see the logits divided by their temperature before any
// rule, the timestamp test among them: a word at 3 loses to the joint mass of
// the first second's 51 timestamps at 0 (log 51 = 3.9) untempered, and wins
// at half the temperature (6 against 3.9).
TEST(Fallback, TheTimestampTestSeesTemperedLogits)
{
    RandomWindow w;
    ASSERT_TRUE(w.decoder);
    const qvw::SpecialTokens &s = w.model.vocab.special;
    constexpr Token kWord = 500;
    std::vector<float> first(w.logits.size(), -30.0f);
    first[kWord] = 3.0f;
    std::fill(first.begin() + s.timestampBegin, first.end(), 0.0f);
    const whisper_full_params params = defaults();
    const qvw::SearchRules rules = qvw::makeRules(w.model.vocab, params);
    const qvw::StopCheck never;
    qvw::WindowSearch search(w.model, *w.decoder, w.pool, rules, params, never);
    for (const auto &[temperature, textMayOpen] : {std::pair{1.0f, false}, std::pair{0.5f, true}}) {
        int64_t steps = 0;
        const std::vector<qvw::WindowResult> results =
            search.candidates(w.cross, w.cache, first, temperature, 3000, generators(1, 5), steps);
        const bool openedWithText = std::any_of(results.begin(), results.end(), [&](const qvw::WindowResult &r) {
            return !r.tokens.empty() && r.tokens.front() == kWord;
        });
        EXPECT_EQ(openedWithText, textMayOpen) << "temperature " << temperature;
    }
}

// A candidate that runs to the 220-token cap short of the window's middle
// (the random model repeats one word, greedy) has failed; one that a
// max_tokens limit ends has not.
TEST(Fallback, ACandidateAtTheCapShortOfTheMiddleFails)
{
    RandomWindow w;
    ASSERT_TRUE(w.decoder);
    const qvw::StopCheck never;
    for (const auto &[maxTokens, failed] : {std::pair{0, true}, std::pair{10, false}}) {
        whisper_full_params params = defaults();
        params.max_tokens = maxTokens;
        const qvw::SearchRules rules = qvw::makeRules(w.model.vocab, params);
        qvw::WindowSearch search(w.model, *w.decoder, w.pool, rules, params, never);
        int64_t steps = 0;
        const std::vector<qvw::WindowResult> results =
            search.candidates(w.cross, w.cache, w.logits, 0.0f, 3000, generators(1, 1), steps);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].failed, failed) << "max_tokens " << maxTokens;
        EXPECT_EQ(results[0].tokens.size(), failed ? 220u : size_t(maxTokens));
    }
}

// What a finished candidate keeps, as whisper.cpp keeps it: its tokens up to
// the last timestamp after the window's first instant, the text after it
// left for the next window and the end of text not counted; without such a
// timestamp, every token and the end of text where the audio ends in the
// window, and a failure where it goes on past it.
TEST(Fallback, ACandidateKeepsItsTokensUpToItsLastTimestamp)
{
    const struct {
        const char *model;
        int framesLeft;
        size_t kept;
        int length;
        bool failed;
    } cases[] = {
        {"fixture-text-after-pair", 3000, 4, 4, false},
        {"fixture-text-after-pair", 4000, 4, 4, false},
        {"fixture-untimed", 3000, 2, 3, false},
        {"fixture-untimed", 3010, 2, 3, false},
        {"fixture-untimed", 3011, 2, 0, true},
    };
    for (const auto &c : cases) {
        RandomWindow w(c.model);
        ASSERT_TRUE(w.decoder) << c.model;
        const whisper_full_params params = defaults();
        const qvw::SearchRules rules = qvw::makeRules(w.model.vocab, params);
        const qvw::StopCheck never;
        qvw::WindowSearch search(w.model, *w.decoder, w.pool, rules, params, never);
        int64_t steps = 0;
        const std::vector<qvw::WindowResult> results =
            search.candidates(w.cross, w.cache, w.logits, 0.0f, c.framesLeft, generators(1, 1), steps);
        ASSERT_EQ(results.size(), 1u);
        const qvw::WindowResult &r = results[0];
        const std::string name = std::string(c.model) + " with " + std::to_string(c.framesLeft) + " frames left";
        EXPECT_EQ(r.tokens.size(), c.kept) << name;
        EXPECT_EQ(r.failed, c.failed) << name;
        if (!c.failed) {
            EXPECT_EQ(r.length, c.length) << name;
            EXPECT_NEAR(r.avgLogprob, r.sumLogprob / c.length, 1e-9) << name;
        }
    }
}

// A failed window is tried again at every temperature; one whose audio ends
// in it is taken at once.
TEST(Fallback, AWindowWithoutTimestampsFallsBackWhereTheAudioGoesOn)
{
    RandomWindow w("fixture-untimed");
    ASSERT_TRUE(w.decoder);
    const whisper_full_params params = defaults();
    const qvw::SearchRules rules = qvw::makeRules(w.model.vocab, params);
    const qvw::StopCheck never;
    qvw::WindowSearch search(w.model, *w.decoder, w.pool, rules, params, never);
    const qvw::SpecialTokens &s = w.model.vocab.special;
    const std::vector<Token> prompt = {s.sot, s.sot + 1, s.transcribe};
    int64_t lastWindow = 0, goesOn = 0;
    EXPECT_FALSE(search.run(w.cross, prompt, 0, 2000, lastWindow).failed);
    EXPECT_TRUE(search.run(w.cross, prompt, 0, 4000, goesOn).failed);
    // The prompt and two words, then five candidates of two words at each of
    // five hotter temperatures.
    EXPECT_EQ(lastWindow, 3 + 2);
    EXPECT_EQ(goesOn, 3 + 2 + 5 * 5 * 2);
}

// Tries below 0.5 are prompted with the earlier text; hotter ones without it,
// which costs the prompt decoded once more.
TEST(Fallback, HotTriesSeeNoEarlierText)
{
    RandomWindow w("fixture-f16");
    ASSERT_TRUE(w.decoder);
    const qvw::SpecialTokens &s = w.model.vocab.special;
    const std::vector<Token> prompt = {s.previous, 400, 401, s.sot, s.sot + 1, s.transcribe};
    for (const auto &[temperature, earlier] : {std::pair{0.4f, true}, std::pair{0.6f, false}}) {
        whisper_full_params params = defaults();
        params.temperature = temperature;
        params.temperature_inc = 0.0f;
        params.greedy.best_of = 1;
        params.max_tokens = 1; // nothing decoded after the prompts
        const qvw::SearchRules rules = qvw::makeRules(w.model.vocab, params);
        const qvw::StopCheck never;
        qvw::WindowSearch search(w.model, *w.decoder, w.pool, rules, params, never);
        int64_t steps = 0;
        const qvw::WindowResult r = search.run(w.cross, prompt, 3, 3000, steps);
        EXPECT_EQ(r.promptedWithEarlierText, earlier) << temperature;
        EXPECT_EQ(steps, earlier ? 6 : 6 + 3) << temperature;
    }
}

// Divided by a temperature far below any useful one the logits would
// overflow; such a temperature decodes as greedy does, with finite scores.
TEST(Fallback, ATinyTemperatureDecodesAsGreedy)
{
    RandomWindow w;
    ASSERT_TRUE(w.decoder);
    const whisper_full_params params = defaults();
    const qvw::SearchRules rules = qvw::makeRules(w.model.vocab, params);
    const qvw::StopCheck never;
    qvw::WindowSearch search(w.model, *w.decoder, w.pool, rules, params, never);
    int64_t steps = 0;
    const auto greedy = search.candidates(w.cross, w.cache, w.logits, 0.0f, 3000, generators(1, 1), steps);
    const auto tiny = search.candidates(w.cross, w.cache, w.logits, 1e-38f, 3000, generators(1, 1), steps);
    ASSERT_EQ(tiny.size(), 1u);
    EXPECT_EQ(tiny[0].tokens, greedy[0].tokens);
    EXPECT_TRUE(std::isfinite(tiny[0].sumLogprob));
    EXPECT_DOUBLE_EQ(tiny[0].sumLogprob, greedy[0].sumLogprob);
}

} // namespace

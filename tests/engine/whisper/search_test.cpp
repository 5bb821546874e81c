#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "search.h"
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

} // namespace

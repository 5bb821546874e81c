#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "decoder.h"
#include "model.h"
#include "test_models.h"

namespace {

// Encoder output for the cross caches; its values need not come from audio.
std::vector<float> randomEncoded(const qvw::Model &model)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    std::vector<float> encoded(size_t(model.hp.n_audio_ctx) * size_t(model.hp.n_audio_state));
    for (float &v : encoded)
        v = normal(rng);
    return encoded;
}

// Sequences fed one token each in one batched step get, to the bit, the
// logits each gets fed alone, so that a candidate's tokens never depend on
// how many others share its steps: for stored floats, halves, and blocks with
// and without a minimum, for two and five sequences whose caches are at
// different depths, and over two steps, the second reading the keys and
// values the first wrote into each sequence's own cache.
TEST(Decoder, BatchedStepGivesEachSequenceItsOwnLogits)
{
    const struct {
        const char *model;
        int count;
    } cases[] = {
        {"random-f16", 2}, {"random-f16", 5}, {"random-f32", 5}, {"random-q8_0", 5}, {"random-q4_1", 2},
    };
    for (const auto &c : cases) {
        qvw::Model model;
        ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath(c.model).c_str(), model));
        const qvw::SpecialTokens &s = model.vocab.special;
        const size_t vocab = size_t(model.hp.n_vocab);
        qvw::ThreadPool pool(2);
        qvw::Decoder decoder(model);
        qvw::CrossCache cross;
        decoder.computeCross(randomEncoded(model), cross, pool);

        std::vector<qvw::SelfCache> together(size_t(c.count));
        std::vector<float> logits(vocab);
        for (int k = 0; k < c.count; ++k) {
            std::vector<qvw::Token> prompt = {s.sot, s.sot + 1, s.transcribe};
            for (int i = 0; i < 3 * k; ++i)
                prompt.push_back(qvw::Token(400 + 17 * i + k));
            together[size_t(k)] = decoder.emptyCache();
            decoder.decode(cross, together[size_t(k)], prompt.data(), int(prompt.size()), logits.data(), pool);
        }
        std::vector<qvw::SelfCache> alone = together;
        std::vector<qvw::SelfCache *> batch;
        for (qvw::SelfCache &cache : together)
            batch.push_back(&cache);

        std::vector<float> batchLogits(size_t(c.count) * vocab);
        for (int step = 0; step < 2; ++step) {
            std::vector<qvw::Token> tokens;
            for (int k = 0; k < c.count; ++k)
                tokens.push_back(qvw::Token(1000 + 31 * k + step));
            decoder.decodeBatch(cross, batch, tokens.data(), batchLogits.data(), pool);
            for (int k = 0; k < c.count; ++k) {
                const std::string where =
                    std::string(c.model) + ", " + std::to_string(c.count) + " sequences, sequence " +
                    std::to_string(k) + ", step " + std::to_string(step);
                decoder.decode(cross, alone[size_t(k)], &tokens[size_t(k)], 1, logits.data(), pool);
                EXPECT_EQ(together[size_t(k)].length, alone[size_t(k)].length) << where;
                const float *row = batchLogits.data() + size_t(k) * vocab;
                for (size_t i = 0; i < vocab; ++i)
                    ASSERT_EQ(row[i], logits[i]) << where << ", token " << i;
            }
        }
    }
}

// A prompt fed in one call, which goes through the layers as batches of its
// tokens, leaves the cache and the logits that feeding it token by token
// leaves, to the bit: for prompts shorter and longer than one batch, after an
// empty cache and after one that holds rows already.
TEST(Decoder, APromptFedAtOnceIsThePromptFedTokenByToken)
{
    for (const char *name : {"random-f16", "random-q8_0"}) {
        qvw::Model model;
        ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath(name).c_str(), model));
        const qvw::SpecialTokens &s = model.vocab.special;
        const size_t vocab = size_t(model.hp.n_vocab);
        qvw::ThreadPool pool(2);
        qvw::Decoder decoder(model);
        qvw::CrossCache cross;
        decoder.computeCross(randomEncoded(model), cross, pool);
        for (const int length : {2, 9, 150}) {
            for (const int before : {0, 5}) {
                const std::string where = std::string(name) + ", " + std::to_string(length) + " tokens after " +
                                          std::to_string(before);
                std::vector<qvw::Token> tokens;
                for (int i = 0; i < before + length; ++i)
                    tokens.push_back(i == 0 ? s.sot : qvw::Token(300 + 13 * i));
                qvw::SelfCache atOnce = decoder.emptyCache(), oneByOne = decoder.emptyCache();
                std::vector<float> logits(vocab), expected(vocab);
                if (before > 0) {
                    decoder.decode(cross, atOnce, tokens.data(), before, logits.data(), pool);
                    oneByOne = atOnce;
                }
                decoder.decode(cross, atOnce, tokens.data() + before, length, logits.data(), pool);
                for (int i = before; i < before + length; ++i)
                    decoder.decode(cross, oneByOne, &tokens[size_t(i)], 1, expected.data(), pool);
                ASSERT_EQ(atOnce.length, oneByOne.length) << where;
                EXPECT_EQ(logits, expected) << where;
                for (size_t l = 0; l < model.decoder.size(); ++l) {
                    const size_t rows = size_t(atOnce.length) * size_t(model.hp.n_text_state);
                    EXPECT_TRUE(std::equal(atOnce.keys[l].begin(), atOnce.keys[l].begin() + long(rows),
                                           oneByOne.keys[l].begin()))
                        << where << ", layer " << l;
                }
            }
        }
    }
}

// A sequence's cache holds about the rows it uses, not the whole text
// context: every sampled candidate copies it, so a full-size cache per
// candidate would multiply a large model's decoding memory.
TEST(Decoder, CacheGrowsWithItsSequence)
{
    qvw::Model model;
    ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath("random-f16").c_str(), model));
    qvw::ThreadPool pool(1);
    qvw::Decoder decoder(model);
    qvw::CrossCache cross;
    decoder.computeCross(randomEncoded(model), cross, pool);
    const size_t width = size_t(model.hp.n_text_state);
    qvw::SelfCache cache = decoder.emptyCache();
    std::vector<float> logits(size_t(model.hp.n_vocab));
    std::vector<qvw::Token> tokens(100, qvw::Token(500));
    decoder.decode(cross, cache, tokens.data(), 3, logits.data(), pool);
    EXPECT_LE(cache.keys[0].size(), 64 * width);
    EXPECT_LE(cache.values.back().size(), 64 * width);
    decoder.decode(cross, cache, tokens.data(), 97, logits.data(), pool);
    EXPECT_GE(cache.keys[0].size(), 100 * width);
    EXPECT_LE(cache.keys[0].size(), 164 * width);
}

} // namespace

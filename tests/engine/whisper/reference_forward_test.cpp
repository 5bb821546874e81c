#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "decoder.h"
#include "encoder.h"
#include "kernels.h"
#include "mel.h"
#include "model.h"
#include "reference_model.h"
#include "simd.h"
#include "test_models.h"

namespace {

float maxAbsDifference(const std::vector<float> &a, const std::vector<float> &b)
{
    float worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

float maxAbs(const std::vector<float> &a)
{
    float m = 0;
    for (float v : a)
        m = std::max(m, std::fabs(v));
    return m;
}

// The optimised encoder and the cached decoder agree with plain loops, for one
// and for several threads, both computing on the file's F16 weights. The
// comparison runs once on each kernel path (see CMakeLists.txt), the path
// named in the environment.
TEST(ReferenceForward, EncoderAndDecoderAgreeWithPlainLoops)
{
    if (const char *plain = std::getenv(qvw::kPlainKernelsVariable); plain && std::string(plain) != "0") {
        EXPECT_EQ(qvw::kernelPath(), qvw::KernelPath::plain);
    }
    if (qvwtest::namedKernelPathMissing())
        GTEST_SKIP() << "this processor does not run the kernels named in " << qvw::kKernelsVariable;
    qvw::Model model;
    ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath("random-f16").c_str(), model));
    const std::vector<float> samples = qvwtest::noise(3.0);
    qvw::ThreadPool single(1);
    const qvw::Mel mel = qvw::computeMel(samples.data(), int(samples.size()), model.melFilters, model.hp.n_mels, single);
    const std::vector<float> expectedEncoded = qvwtest::referenceEncode(model, mel.data, mel.columns, 0);
    const std::vector<qvw::Token> tokens = {model.vocab.special.sot, model.vocab.special.sot + 1,
                                            model.vocab.special.transcribe, model.vocab.special.timestampBegin, 1000, 2000};
    const std::vector<float> expectedLogits = qvwtest::referenceLogits(model, expectedEncoded, tokens);

    for (int threads : {1, 3}) {
        qvw::ThreadPool pool(threads);
        qvw::Encoder encoder(model);
        const std::vector<float> encoded = *encoder.encode(mel, 0, pool);
        ASSERT_EQ(encoded.size(), expectedEncoded.size());
        EXPECT_LT(maxAbsDifference(encoded, expectedEncoded), 1e-3f * maxAbs(expectedEncoded)) << threads;

        qvw::Decoder decoder(model);
        qvw::CrossCache cross;
        decoder.computeCross(encoded, cross, pool);
        qvw::SelfCache cache = decoder.emptyCache();
        std::vector<float> logits(size_t(model.hp.n_vocab));
        // Fed in two calls, as the search does with a prompt and then a token.
        decoder.decode(cross, cache, tokens.data(), 4, logits.data(), pool);
        decoder.decode(cross, cache, tokens.data() + 4, 2, logits.data(), pool);
        EXPECT_EQ(cache.length, 6);
        EXPECT_LT(maxAbsDifference(logits, expectedLogits), 5e-3f * maxAbs(expectedLogits)) << threads;
        const auto best = [](const std::vector<float> &v) { return std::max_element(v.begin(), v.end()) - v.begin(); };
        EXPECT_EQ(best(logits), best(expectedLogits));
    }
}

} // namespace

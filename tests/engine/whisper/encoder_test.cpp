#include <gtest/gtest.h>

#include "encoder.h"
#include "mel.h"
#include "model.h"
#include "stop.h"
#include "test_models.h"

namespace {

// A partial pass that a key release ends must give the core back to the
// final pass at once, so the encoder asks the abort callback inside each
// layer (between the blocks of its products and between rounds of heads),
// not only between layers: a two-layer model asks more than twice per
// product and head. Saying stop at any of those asks ends the pass with no
// output, the callback asked no more, on one thread and on two.
TEST(Encoder, AStopInsideALayerEndsThePassThere)
{
    qvw::Model model;
    ASSERT_TRUE(qvw::loadModel(qvwtest::modelPath("random-f16").c_str(), model));
    const std::vector<float> samples = qvwtest::noise(3.0);
    for (int threads : {1, 2}) {
        qvw::ThreadPool pool(threads);
        const qvw::Mel mel = qvw::computeMel(samples.data(), int(samples.size()), model.melFilters, model.hp.n_mels, pool);
        qvw::Encoder encoder(model);
        qvwtest::AbortAfter never{1 << 30};
        ASSERT_NE(encoder.encode(mel, 0, pool, qvw::StopCheck(qvwtest::AbortAfter::callback, &never)), nullptr);
        const int productsAndHeads = 6 + model.hp.n_audio_head;
        EXPECT_GT(never.asked, 2 * model.hp.n_audio_layer * productsAndHeads) << threads << " threads";
        for (int allowed = 0; allowed < never.asked; allowed += 3) {
            qvwtest::AbortAfter abort{allowed};
            EXPECT_EQ(encoder.encode(mel, 0, pool, qvw::StopCheck(qvwtest::AbortAfter::callback, &abort)), nullptr)
                << threads << " threads, stopped at ask " << allowed;
            EXPECT_EQ(abort.asked, allowed + 1) << threads << " threads, stopped at ask " << allowed;
        }
    }
}

} // namespace

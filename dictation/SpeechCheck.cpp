#include "dictation/SpeechCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillvane {

namespace {

constexpr std::size_t kFrameSamples = 320; // 20 ms
// Quieter than any voice a microphone picks up at speaking distance.
constexpr double kAbsoluteFloorDb = -50.0;
// Speech rises this far above the pauses between words; steady noise does not.
constexpr double kAboveNoiseFloorDb = 12.0;
// A click or a knock fills a frame or two; the shortest word fills ten.
constexpr std::size_t kLeastSpeechFrames = 10;
// The noise floor: the level that a tenth of the frames stay under.
constexpr double kNoiseFloorQuantile = 0.1;

std::vector<double> frameLevels(std::span<const float> samples)
{
    std::vector<double> levels;
    levels.reserve(samples.size() / kFrameSamples);
    for (std::size_t start = 0; start + kFrameSamples <= samples.size(); start += kFrameSamples) {
        double energy = 0;
        for (const float sample : samples.subspan(start, kFrameSamples))
            energy += double(sample) * double(sample);
        // Full-scale square wave = 0 dBFS; digital silence stays far below every floor.
        levels.push_back(10 * std::log10(energy / kFrameSamples + 1e-20));
    }
    return levels;
}

} // namespace

bool containsSpeech(std::span<const float> samples)
{
    const std::vector<double> levels = frameLevels(samples);
    if (levels.size() < kLeastSpeechFrames)
        return false;
    std::vector<double> sorted = levels;
    const auto floorIndex = std::size_t(double(sorted.size() - 1) * kNoiseFloorQuantile);
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(floorIndex), sorted.end());
    const double threshold = std::max(kAbsoluteFloorDb, sorted[floorIndex] + kAboveNoiseFloorDb);
    const auto speechFrames = std::size_t(std::count_if(levels.begin(), levels.end(),
                                                        [threshold](double level) { return level >= threshold; }));
    return speechFrames >= kLeastSpeechFrames;
}

} // namespace quillvane

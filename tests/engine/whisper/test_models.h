#pragma once

#include <string>
#include <vector>

namespace qvwtest {

// Path of a model written at build time, e.g. "random-f16" or "fixture-f16".
std::string modelPath(const std::string &name);

std::vector<char> readFile(const std::string &path);
// Writes bytes to a fresh file in the test's temporary directory.
std::string writeTemporary(const std::string &name, const std::vector<char> &bytes);

// The sentence the fixture models decode (the model writer's), and when it ends.
inline const char *kFixtureSentence = "The quick brown fox jumps over the lazy dog.";
constexpr int kFixtureEndCentiseconds = 300;

// An abort callback's state: answers "go on" `allowed` times, then "stop".
struct AbortAfter {
    int allowed;
    int asked = 0;
    static bool callback(void *data)
    {
        auto *self = static_cast<AbortAfter *>(data);
        return ++self->asked > self->allowed;
    }
};

// True when the environment names a kernel path this processor does not
// run: a run of the tests for that path has nothing to check.
bool namedKernelPathMissing();

// n samples of the standard normal distribution, the same for the same seed.
std::vector<float> normals(size_t n, unsigned seed);

// Deterministic noise, 16 kHz.
std::vector<float> noise(double seconds, float amplitude = 0.1f);

} // namespace qvwtest

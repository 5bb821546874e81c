#include "test_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#include "simd.h"

namespace qvwtest {

std::string modelPath(const std::string &name)
{
    return std::string(QVW_TEST_MODEL_DIR) + "/" + name + ".bin";
}

std::vector<char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string writeTemporary(const std::string &name, const std::vector<char> &bytes)
{
    // ctest runs the cases of one executable as separate processes at once, so each
    // process writes its own copy.
    const std::string path = testing::TempDir() + "/" + std::to_string(getpid()) + "-" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

std::vector<float> noise(double seconds, float amplitude)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> samples(size_t(seconds * 16000));
    for (float &s : samples)
        s = dist(rng);
    return samples;
}

std::vector<float> normals(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal;
    std::vector<float> v(n);
    for (float &f : v)
        f = normal(rng);
    return v;
}

bool namedKernelPathMissing()
{
    const char *named = std::getenv(qvw::kKernelsVariable);
    return named && std::string(named) != qvw::kernelPathName(qvw::kernelPath());
}

} // namespace qvwtest

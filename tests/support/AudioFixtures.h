#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Audio files written at test time with libsndfile, so no binary fixtures are committed.
namespace quillvane::testing {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + '/' + name; }

private:
    std::string m_path;
};

// Interleaved frames: a sine of `frequency` Hz at `amplitude` on the first channel and
// silence on the others, so a correct mono mix holds the tone at amplitude / channels.
std::vector<float> toneOnFirstChannel(int channels, int rate, double seconds, double frequency, float amplitude);

// Writes interleaved frames in a libsndfile format (major type | encoding). False when
// libsndfile refuses the combination or the write.
bool writeAudioFile(const std::string& path, int format, int rate, int channels, const std::vector<float>& interleaved);

std::vector<std::byte> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::byte>& bytes);

// The amplitude of the `frequency` Hz component of mono samples, measured between
// `margin` seconds from either end, where filters and codecs settle.
double toneAmplitude(const std::vector<float>& samples, int rate, double frequency, double margin);

} // namespace quillvane::testing

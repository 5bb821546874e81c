// Writes the audio fuzzer's seeds: a fraction of a second of a tone in each container
// and encoding libsndfile reads, so mutations start from files that decode.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: audio-seed-writer FOLDER\n");
        return 2;
    }
    const struct {
        const char* name;
        int format;
        int rate;
        int channels;
    } seeds[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1},
        {"msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, 1},
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1},
        {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 16000, 3},
        {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 16000, 1},
        {"w64.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 16000, 1},
        {"aiff.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000, 2},
        {"au.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1},
        {"caf.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 44100, 1},
        {"flac.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1},
        {"opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 16000, 1},
        {"mp3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 1},
    };
    int status = 0;
    for (const auto& seed : seeds) {
        SF_INFO info {};
        info.samplerate = seed.rate;
        info.channels = seed.channels;
        info.format = seed.format;
        const std::string path = std::string(argv[1]) + '/' + seed.name;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!file) {
            std::fprintf(stderr, "audio-seed-writer: %s: %s\n", seed.name, sf_strerror(nullptr));
            status = 1;
            continue;
        }
        const int frames = seed.rate / 20;
        std::vector<float> interleaved(std::size_t(frames * seed.channels));
        for (int i = 0; i < frames; ++i)
            interleaved[std::size_t(i * seed.channels)] =
                0.5f * float(std::sin(2 * std::numbers::pi * 440.0 * i / seed.rate));
        sf_writef_float(file, interleaved.data(), frames);
        sf_close(file);
    }
    return status;
}

// quillvane-transcribe [--timings] [--language CODE | --languages CODE,...] [--prompt WORDS] [--translate]
//                      MODEL AUDIO-FILE
//
// MODEL is a model file, or the name of an installed model from the application's list
// of models ("base", "small.en"). Prints the recognised text on stdout, recognised with
// the parameters and the segment clean-up the application uses. The options mean what the
// application's settings do: the language spoken, the languages detection keeps to, the
// vocabulary (words and phrases separated by commas) given as the prompt, and translation
// into English. With --timings, prints the segments with their times, the language, and
// the load, encode and decode times on stderr.
#include "core/Bundle.h"
#include "engine/audio/AudioFileReader.h"
#include "engine/service/RecognitionParameters.h"
#include "engine/service/RecognitionSettings.h"
#include "engine/service/WhisperEngine.h"
#include "models/ModelLibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <chrono>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using quillvane::AudioFileError;

std::string describe(AudioFileError error)
{
    switch (error) {
    case AudioFileError::notFound:
        return "no such file";
    case AudioFileError::accessDenied:
        return "permission denied";
    case AudioFileError::isDirectory:
        return "a folder, not an audio file";
    case AudioFileError::notRegularFile:
        return "not a regular file (pipes and devices are not read)";
    case AudioFileError::unreadable:
        return "could not be read";
    case AudioFileError::notAudio:
        return "not an audio file in a known format (WAV, FLAC, Ogg Vorbis or Opus, MP3, AIFF and more)";
    case AudioFileError::undecodable:
        return "cannot be decoded: damaged, cut short, or in an encoding this tool does not know";
    case AudioFileError::unsupportedSampleRate:
        return "sample rate outside " + std::to_string(quillvane::audioFileMinimumRate) + " to "
            + std::to_string(quillvane::audioFileMaximumRate) + " Hz";
    case AudioFileError::tooLong:
        return "too long to recognise in one piece (more than 2^31 - 1 samples at 16 kHz, about 37 hours)";
    case AudioFileError::outOfMemory:
        return "not enough memory to hold its samples";
    }
    Q_UNREACHABLE();
}

// A path as given; otherwise an installed model by its catalogue name. Nothing, after
// saying why, for a catalogue model that is not installed.
std::optional<QByteArray> resolveModel(const char *argument)
{
    const QString given = QFile::decodeName(argument);
    if (QFileInfo::exists(given))
        return QByteArray(argument);
    const quillvane::Bundle &bundle = quillvane::Bundle::main();
    const auto cataloguePath = bundle.resourcePath(QStringLiteral("ModelCatalogue"), QStringLiteral("json"));
    const auto catalogue = cataloguePath ? std::optional(quillvane::ModelCatalogue::load(*cataloguePath)) : std::nullopt;
    const quillvane::ModelCatalogue *models = catalogue && *catalogue ? &catalogue->value() : nullptr;
    const quillvane::ModelLibraryEnvironment environment{quillvane::ModelLibrary::defaultModelsFolder(), [&bundle] {
        return bundle.resourcePath(QStringLiteral("ggml-base"), QStringLiteral("bin"), QStringLiteral("Models"));
    }};
    if (const auto installed = quillvane::findInstalledModel(models, environment, given))
        return QFile::encodeName(*installed);
    if (const quillvane::CatalogueModel *model = models ? models->find(given) : nullptr) {
        std::fprintf(stderr, "quillvane-transcribe: the %s model is not installed: download it in Quillvane, or put %s in %s\n",
                     argument, qPrintable(model->fileName), qPrintable(environment.modelsFolder));
        return std::nullopt;
    }
    return QByteArray(argument);
}

constexpr const char *kUsage =
    "usage: quillvane-transcribe [--timings] [--language CODE | --languages CODE,...] [--prompt WORDS] "
    "[--translate] MODEL AUDIO-FILE\n";

struct Invocation {
    QByteArray model;
    QByteArray audio;
    bool timings = false;
    quillvane::RecognitionOptions options;
};

// A language code the engine knows, or "auto" (detected); says so and fails otherwise.
bool checkLanguages(const QStringList &codes)
{
    const QStringList known = quillvane::WhisperEngine::languageCodes();
    for (const QString &code : codes)
        if (!known.contains(code)) {
            std::fprintf(stderr, "quillvane-transcribe: unknown language \"%s\"; languages are codes such as en, de, fr\n",
                         qPrintable(code));
            return false;
        }
    return true;
}

// The command line as the application's settings would say it; nothing, after saying
// why, when it cannot be understood.
std::optional<Invocation> parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption timings(QStringLiteral("timings"));
    const QCommandLineOption language(QStringLiteral("language"), {}, QStringLiteral("CODE"));
    const QCommandLineOption languages(QStringLiteral("languages"), {}, QStringLiteral("CODES"));
    const QCommandLineOption prompt(QStringLiteral("prompt"), {}, QStringLiteral("WORDS"));
    const QCommandLineOption translate(QStringLiteral("translate"));
    parser.addOptions({timings, language, languages, prompt, translate});
    if (!parser.parse(arguments) || parser.positionalArguments().size() != 2
        || (parser.isSet(language) && parser.isSet(languages))) {
        std::fputs(kUsage, stderr);
        return std::nullopt;
    }
    Invocation invocation;
    invocation.model = QFile::encodeName(parser.positionalArguments().at(0));
    invocation.audio = QFile::encodeName(parser.positionalArguments().at(1));
    invocation.timings = parser.isSet(timings);
    const QString spoken = parser.value(language);
    invocation.options.language = spoken == QLatin1String("auto") ? QString() : spoken;
    if (parser.isSet(languages))
        invocation.options.detectAmong = parser.value(languages).split(QLatin1Char(','));
    invocation.options.translate = parser.isSet(translate);
    QStringList words;
    for (const QString &word : parser.value(prompt).split(QLatin1Char(',')))
        if (!word.simplified().isEmpty())
            words << word.simplified();
    invocation.options.prompt = quillvane::RecognitionSettings::promptFor(words);
    const QStringList named = invocation.options.language.isEmpty() ? invocation.options.detectAmong
                                                                    : QStringList {invocation.options.language};
    if (!checkLanguages(named))
        return std::nullopt;
    return invocation;
}

// The options as the loaded model can follow them: an English-only model hears English and
// never translates; a vocabulary beyond the prompt's room is refused, never cut.
bool fitOptionsToModel(whisper_context *ctx, quillvane::RecognitionOptions &options)
{
    const auto tokens = quillvane::promptTokensOf(ctx, options.prompt);
    const int budget = quillvane::promptTokenBudget(ctx);
    if (!tokens || int(tokens->size()) > budget) {
        std::fprintf(stderr, "quillvane-transcribe: the words of --prompt take %d tokens of this model, more than the %d "
                             "it reads before the audio; leave some out\n",
                     tokens ? int(tokens->size()) : -1, budget);
        return false;
    }
    const bool asksLanguage = !options.language.isEmpty() || !options.detectAmong.isEmpty() || options.translate;
    if (asksLanguage && !whisper_is_multilingual(ctx)) {
        std::fprintf(stderr, "quillvane-transcribe: this model knows English only; --language, --languages and "
                             "--translate are left out\n");
        options.language.clear();
        options.detectAmong.clear();
        options.translate = false;
    }
    return true;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Finds the application's resources beside the executable.
    QCoreApplication application(argc, argv);
    std::optional<Invocation> invocation = parse(QCoreApplication::arguments());
    if (!invocation)
        return 2;
    const bool timings = invocation->timings;
    const std::optional<QByteArray> model = resolveModel(invocation->model.constData());
    if (!model)
        return 1;
    const char *modelPath = model->constData();
    const char *audioPath = invocation->audio.constData();
    // The engine counts samples in an int.
    auto audio = quillvane::readMonoAudioFile(audioPath, WHISPER_SAMPLE_RATE, INT_MAX);
    if (!audio) {
        std::fprintf(stderr, "quillvane-transcribe: %s: %s\n", audioPath, describe(audio.error()).c_str());
        return 1;
    }
    const std::vector<float> samples = std::move(audio).value();
    const auto loadStart = std::chrono::steady_clock::now();
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = true;
    whisper_context *ctx = whisper_init_from_file_with_params(modelPath, contextParams);
    if (!ctx) {
        std::fprintf(stderr, "quillvane-transcribe: cannot load model %s\n", modelPath);
        return 1;
    }
    const double loadSeconds = secondsSince(loadStart);
    if (!fitOptionsToModel(ctx, invocation->options)) {
        whisper_free(ctx);
        return 1;
    }
    const auto runStart = std::chrono::steady_clock::now();
    quillvane::RecognitionParameters parameters;
    const int result = parameters.prepare(ctx, samples, invocation->options)
        ? whisper_full(ctx, parameters.params(), samples.data(), int(samples.size()))
        : -1;
    const double runSeconds = secondsSince(runStart);
    if (result != 0) {
        std::fprintf(stderr, "quillvane-transcribe: recognition failed (%d)\n", result);
        whisper_free(ctx);
        return 1;
    }
    QStringList segments;
    for (int i = 0; i < whisper_full_n_segments(ctx); ++i) {
        segments << QString::fromUtf8(whisper_full_get_segment_text(ctx, i));
        if (timings)
            std::fprintf(stderr, "[%7.2f --> %7.2f] %s\n", double(whisper_full_get_segment_t0(ctx, i)) / 100.0,
                         double(whisper_full_get_segment_t1(ctx, i)) / 100.0,
                         qPrintable(quillvane::WhisperEngine::cleanedTranscript({segments.last()})));
    }
    std::printf("%s\n", qPrintable(quillvane::WhisperEngine::cleanedTranscript(segments)));
    if (timings) {
        const char *language = whisper_lang_str(whisper_full_lang_id(ctx));
        std::fprintf(stderr, "language: %s\n", language ? language : "none");
        std::fprintf(stderr, "load %.3f s, recognition %.3f s for %.2f s of audio\n", loadSeconds, runSeconds,
                     double(samples.size()) / WHISPER_SAMPLE_RATE);
        whisper_print_timings(ctx);
    }
    whisper_free(ctx);
    return 0;
}

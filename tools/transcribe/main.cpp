// quillvane-transcribe [--timings] [--language CODE | --languages CODE,...] [--prompt WORDS] [--translate]
//                      MODEL AUDIO-FILE
// quillvane-transcribe --help | --version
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
#include <variant>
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

const char* const kUsage =
    "Usage: quillvane-transcribe [--timings] [--language CODE | --languages CODE,...] [--prompt WORDS] [--translate]\n"
    "                            MODEL AUDIO-FILE\n"
    "Prints the text recognised in AUDIO-FILE by MODEL, a model file or the name of an installed model\n"
    "(base, small.en, ...).\n\n"
    "  --timings          also print the timed segments, the load, encode and decode times and the\n"
    "                     language recognised on stderr\n"
    "  --language CODE    the language spoken, such as en or de; auto (the default) detects it\n"
    "  --languages CODES  detection chooses the likeliest of these, separated by commas\n"
    "  --prompt WORDS     words and phrases separated by commas, read before the audio as the\n"
    "                     application reads its vocabulary; refused when they do not fit\n"
    "  --translate        write English whatever the language spoken\n"
    "  -h, --help         show this help and end\n"
    "  -v, --version      show the version and end\n";

struct Arguments {
    bool timings = false;
    QString model;
    QString audio;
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

// The recognition options as the application's settings would say them; nothing, after
// saying why, when a language is unknown.
std::optional<quillvane::RecognitionOptions> recognitionOptions(const QCommandLineParser& parser,
                                                                const QCommandLineOption& language,
                                                                const QCommandLineOption& languages,
                                                                const QCommandLineOption& prompt,
                                                                const QCommandLineOption& translate)
{
    quillvane::RecognitionOptions options;
    const QString spoken = parser.value(language);
    options.language = spoken == QLatin1String("auto") ? QString() : spoken;
    if (parser.isSet(languages))
        options.detectAmong = parser.value(languages).split(QLatin1Char(','));
    options.translate = parser.isSet(translate);
    QStringList words;
    for (const QString& word : parser.value(prompt).split(QLatin1Char(',')))
        if (!word.simplified().isEmpty())
            words << word.simplified();
    options.prompt = quillvane::RecognitionSettings::promptFor(words);
    const QStringList named = options.language.isEmpty() ? options.detectAmong : QStringList {options.language};
    return checkLanguages(named) ? std::optional(options) : std::nullopt;
}

// The arguments, or the exit status after the help, the version or the usage.
std::variant<Arguments, int> parseArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption timings(QStringLiteral("timings"));
    const QCommandLineOption language(QStringLiteral("language"), {}, QStringLiteral("CODE"));
    const QCommandLineOption languages(QStringLiteral("languages"), {}, QStringLiteral("CODES"));
    const QCommandLineOption prompt(QStringLiteral("prompt"), {}, QStringLiteral("WORDS"));
    const QCommandLineOption translate(QStringLiteral("translate"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({timings, language, languages, prompt, translate, help, version});
    const bool parsed = parser.parse(arguments);
    if (parsed && parser.isSet(help)) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        const auto number = quillvane::Bundle::main().string(QStringLiteral("CFBundleShortVersionString"));
        std::printf("quillvane-transcribe %s\n", qPrintable(number.value_or(QStringLiteral("?"))));
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (!parsed || files.size() != 2 || (parser.isSet(language) && parser.isSet(languages))) {
        if (!parsed)
            std::fprintf(stderr, "quillvane-transcribe: %s\n", qPrintable(parser.errorText()));
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    const auto options = recognitionOptions(parser, language, languages, prompt, translate);
    if (!options)
        return 2;
    return Arguments{parser.isSet(timings), files.at(0), files.at(1), *options};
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
    const std::variant<Arguments, int> parsed = parseArguments(QCoreApplication::arguments());
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    const Arguments &arguments = std::get<Arguments>(parsed);
    const bool timings = arguments.timings;
    quillvane::RecognitionOptions options = arguments.options;
    const QByteArray modelArgument = QFile::encodeName(arguments.model);
    const std::optional<QByteArray> model = resolveModel(modelArgument.constData());
    if (!model)
        return 1;
    const char *modelPath = model->constData();
    const QByteArray audioArgument = QFile::encodeName(arguments.audio);
    const char *audioPath = audioArgument.constData();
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
    if (!fitOptionsToModel(ctx, options)) {
        whisper_free(ctx);
        return 1;
    }
    const auto runStart = std::chrono::steady_clock::now();
    quillvane::RecognitionParameters parameters;
    const int result = parameters.prepare(ctx, samples, options)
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

#include "models/ModelCatalogue.h"

#include <cstdint>
#include <cstdlib>

using namespace quillvane;

// The catalogue is a data file anyone with access to the install folder can change, and
// its names become file names and its addresses requests. Whatever it accepts must keep
// every model's file inside the models folder and its address under the base address,
// and must hold the sizes and hashes the downloader relies on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto catalogue = ModelCatalogue::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!catalogue) {
        // Every refusal says what is wrong.
        if (catalogue.error().detail.isEmpty())
            std::abort();
        return 0;
    }
    const ModelCatalogue& read = catalogue.value();
    if (!ModelCatalogue::isBaseAddress(read.baseAddress()) || read.models().isEmpty())
        std::abort();
    for (const QString& host : read.redirectHosts())
        if (!ModelCatalogue::isHostPattern(host))
            std::abort();
    const QString base = read.baseAddress().toString();
    for (const CatalogueModel& model : read.models()) {
        const QUrl address = read.addressOf(model);
        const bool staysInside = ModelCatalogue::isModelFileName(model.fileName) && !model.fileName.contains(QLatin1Char('/'))
            && address.host() == read.baseAddress().host() && address.toString() == base + model.fileName;
        if (!staysInside || model.bytes <= 0 || model.sha1.size() != 20 || read.find(model.name) != &model)
            std::abort();
    }
    return 0;
}

#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillvane {

enum class ModelLanguages { english, multilingual };

// One model the application offers for download.
struct CatalogueModel {
    QString name;          // what the user and quillvane-transcribe call it: "base", "small.en"
    QString fileName;      // its file in the models folder: "ggml-base.bin"
    qint64 bytes = 0;      // the exact size of the published file
    QByteArray sha1;       // the published SHA-1, 20 bytes
    ModelLanguages languages = ModelLanguages::multilingual;
    QString hintKey;       // localisation key of its one-line speed and accuracy hint

    bool operator==(const CatalogueModel&) const = default;
};

enum class CatalogueError {
    unreadable,          // the file could not be read
    tooLarge,            // far larger than any catalogue
    notJson,             // not a JSON object
    unsupportedVersion,  // a format this version does not know
    badAddress,          // the base address is not an https folder address
    badHost,             // a redirect host that is no host name
    badModel,            // a model entry breaks a rule
    duplicateModel,      // two entries share a name or a file
    noModels,            // nothing to offer
};

struct CatalogueProblem {
    CatalogueError error;
    // Which entry or field, in English, for the status line and for whoever edits the file.
    QString detail;

    bool operator==(const CatalogueProblem&) const = default;
};

// The models offered for download, read from a data file installed with the
// application: where they are published, which hosts that address may redirect to,
// and each model's file, size and hash. Everything read from the file is checked here,
// since names become file names and addresses become requests.
class ModelCatalogue {
public:
    static constexpr qint64 kMaximumFileBytes = 256 * 1024;

    [[nodiscard]] static Result<ModelCatalogue, CatalogueProblem> parse(const QByteArray& json);
    [[nodiscard]] static Result<ModelCatalogue, CatalogueProblem> load(const QString& path);

    // An https address ending in "/", under which each model is its file name.
    QUrl baseAddress() const { return m_baseAddress; }
    QStringList redirectHosts() const { return m_redirectHosts; }
    const QList<CatalogueModel>& models() const { return m_models; }

    const CatalogueModel* find(const QString& name) const;
    const CatalogueModel* findFile(const QString& fileName) const;
    QUrl addressOf(const CatalogueModel& model) const;

    // The same catalogue published elsewhere, such as a mirror; false when the address
    // is not an https folder address.
    [[nodiscard]] bool setBaseAddress(const QUrl& address);

    // "ggml-" or another prefix, then letters, digits, dots, dashes and underscores, and
    // ".bin": a name that stays inside the folder it is put in.
    [[nodiscard]] static bool isModelFileName(const QString& fileName);
    [[nodiscard]] static bool isBaseAddress(const QUrl& address);
    // A host name, or "*." before a name of two labels or more.
    [[nodiscard]] static bool isHostPattern(const QString& pattern);

private:
    QUrl m_baseAddress;
    QStringList m_redirectHosts;
    QList<CatalogueModel> m_models;
};

} // namespace quillvane

#pragma once

#include "core/Result.h"
#include "models/ModelCatalogue.h"
#include "models/ModelErrors.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace quillvane {

class UserDefaults;

// A model file the engine can load.
struct InstalledModel {
    QString fileName;
    QString path;
    qint64 bytes = 0;
    // In the user's models folder, so the user may remove it; the application's own
    // model in its install folder is not.
    bool isRemovable = false;

    bool operator==(const InstalledModel&) const = default;
};

struct ModelLibraryEnvironment {
    // Where downloads and imports go: $XDG_DATA_HOME/quillvane/Models.
    QString modelsFolder;
    // The application's resource Models/ggml-base.bin, when there is one.
    std::function<std::optional<QString>()> bundledModel;
};

// A catalogue name ("base") or a file name ("ggml-base.bin") of a model in the models
// folder or the application's own; nothing for any other name.
std::optional<QString> findInstalledModel(const ModelCatalogue* catalogue, const ModelLibraryEnvironment& environment,
                                          const QString& nameOrFileName);

// The models on this computer and the one the user chose. The choice is kept in the
// user defaults by file name; which file the engine loads follows from it, falling back
// to the application's own model and then to any installed one. Removal and import
// change only the user's models folder; a model is imported only after our loader
// has read it whole.
class ModelLibrary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedFileName READ selectedFileName NOTIFY selectionChanged)
    Q_PROPERTY(bool isImporting READ isImporting NOTIFY isImportingChanged)
    Q_PROPERTY(QString importStatus READ importStatus NOTIFY importStatusChanged)
    Q_PROPERTY(QString catalogueProblem READ catalogueProblem CONSTANT)

public:
    static inline const QString kSelectedModelKey = QStringLiteral("transcription.selectedModel");
    // An https folder address that replaces the catalogue's, for mirrors.
    static inline const QString kBaseAddressKey = QStringLiteral("models.baseAddress");

    ModelLibrary(Result<ModelCatalogue, CatalogueProblem> catalogue, ModelLibraryEnvironment environment,
                 UserDefaults& defaults, QObject* parent = nullptr);

    // $XDG_DATA_HOME/quillvane/Models.
    static QString defaultModelsFolder();

    // Absent when the installed catalogue could not be read; catalogueProblem() says why.
    const ModelCatalogue* catalogue() const { return m_catalogue ? &*m_catalogue : nullptr; }
    QString catalogueProblem() const { return m_catalogueProblem; }
    QString modelsFolder() const { return m_environment.modelsFolder; }

    QList<InstalledModel> installedModels() const { return m_installed; }
    // A catalogue name ("base") or a file name ("ggml-base.bin") of an installed model.
    std::optional<QString> installedPath(const QString& nameOrFileName) const;
    // The chosen model when it is there, else the application's own, else the first
    // installed one.
    std::optional<QString> modelToLoad() const;

    QString selectedFileName() const;
    // Makes an installed model the one to use; false when no such model is installed.
    [[nodiscard]] bool select(const QString& fileName);
    // inUsePath: the file the engine runs on now, which stays.
    [[nodiscard]] Result<void, ModelRemovalError> remove(const QString& fileName, const QString& inUsePath);

    // Copies a ggml model file into the models folder and selects it. The copy is read
    // whole by our loader before it takes its place; a file of the same name there is
    // replaced only then.
    QCoro::Task<Result<QString, ModelImportError>> importFile(QString sourcePath);
    bool isImporting() const { return m_isImporting; }
    QString importStatus() const { return m_importStatus; }

    // Reads the models folder again.
    void refresh();

signals:
    void installedModelsChanged();
    void selectionChanged();
    void isImportingChanged();
    void importStatusChanged();

private:
    void setImporting(bool importing);
    void setImportStatus(const QString& status);

    std::optional<ModelCatalogue> m_catalogue;
    QString m_catalogueProblem;
    ModelLibraryEnvironment m_environment;
    UserDefaults& m_defaults;
    QList<InstalledModel> m_installed;
    bool m_isImporting = false;
    QString m_importStatus;
};

} // namespace quillvane

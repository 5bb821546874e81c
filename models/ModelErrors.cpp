#include "models/ModelErrors.h"

#include "core/Localization.h"

namespace quillvane {

namespace {

constexpr qint64 kMebibyte = 1024 * 1024;
constexpr qint64 kGibibyte = 1024 * kMebibyte;

qint64 divideRoundingUp(qint64 value, qint64 divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

bool ModelDownloadFailure::keepsPartialFile() const
{
    switch (error) {
    case ModelDownloadError::unreachable:
    case ModelDownloadError::connectionFailed:
    case ModelDownloadError::tlsFailed:
    case ModelDownloadError::stalled:
    case ModelDownloadError::redirectRefused:
    case ModelDownloadError::notFound:
    case ModelDownloadError::serverError:
        return true;
    case ModelDownloadError::unknownModel:
    case ModelDownloadError::busy:
    case ModelDownloadError::folderUnavailable:
    case ModelDownloadError::noSpace:
    case ModelDownloadError::writeFailed:
    case ModelDownloadError::protocolError:
    case ModelDownloadError::wrongSize:
    case ModelDownloadError::wrongHash:
    case ModelDownloadError::canceled:
        return false;
    }
    return false;
}

QString formatModelSize(qint64 bytes)
{
    if (bytes < kGibibyte)
        return localized("models.size_mb").arg(divideRoundingUp(bytes, kMebibyte));
    const qint64 tenths = divideRoundingUp(bytes * 10, kGibibyte);
    return localized("models.size_gb").arg(QString::number(double(tenths) / 10.0, 'f', 1));
}

QString formatReceivedSize(qint64 bytes)
{
    if (bytes < kGibibyte)
        return localized("models.size_mb").arg(bytes / kMebibyte);
    return localized("models.size_gb").arg(QString::number(double(bytes * 10 / kGibibyte) / 10.0, 'f', 1));
}

QString describe(const ModelDownloadFailure& failure, const QString& modelName)
{
    switch (failure.error) {
    case ModelDownloadError::unknownModel:
        return localized("models.error_unknown_model").arg(modelName);
    case ModelDownloadError::busy:
        return localized("models.error_busy");
    case ModelDownloadError::folderUnavailable:
        return localized("models.error_folder").arg(failure.detail);
    case ModelDownloadError::noSpace:
        return localized("models.error_no_space").arg(modelName, formatModelSize(failure.neededBytes));
    case ModelDownloadError::writeFailed:
        return localized("models.error_write").arg(failure.detail);
    case ModelDownloadError::unreachable:
        return localized("models.error_unreachable");
    case ModelDownloadError::connectionFailed:
        return localized("models.error_connection");
    case ModelDownloadError::tlsFailed:
        return localized("models.error_tls");
    case ModelDownloadError::stalled:
        return localized("models.error_stalled");
    case ModelDownloadError::redirectRefused:
        return localized("models.error_redirect");
    case ModelDownloadError::notFound:
        return localized("models.error_not_found").arg(modelName);
    case ModelDownloadError::serverError:
        return localized("models.error_server").arg(failure.status);
    case ModelDownloadError::protocolError:
        return localized("models.error_protocol");
    case ModelDownloadError::wrongSize:
        return localized("models.error_wrong_size").arg(modelName);
    case ModelDownloadError::wrongHash:
        return localized("models.error_wrong_hash").arg(modelName);
    case ModelDownloadError::canceled:
        return localized("models.error_canceled");
    }
    Q_UNREACHABLE();
}

QString describe(ModelImportError error, const QString& fileName)
{
    switch (error) {
    case ModelImportError::busy:
        return localized("models.import_busy");
    case ModelImportError::notFound:
        return localized("models.import_not_found").arg(fileName);
    case ModelImportError::notAFile:
        return localized("models.import_not_a_file").arg(fileName);
    case ModelImportError::unreadable:
        return localized("models.import_unreadable").arg(fileName);
    case ModelImportError::notAModel:
        return localized("models.import_not_a_model").arg(fileName);
    case ModelImportError::damaged:
        return localized("models.import_damaged").arg(fileName);
    case ModelImportError::noSpace:
        return localized("models.import_no_space").arg(fileName);
    case ModelImportError::writeFailed:
        return localized("models.import_write_failed").arg(fileName);
    }
    Q_UNREACHABLE();
}

QString describe(ModelRemovalError error, const QString& fileName)
{
    switch (error) {
    case ModelRemovalError::notInstalled:
        return localized("models.remove_not_installed").arg(fileName);
    case ModelRemovalError::inUse:
        return localized("models.remove_in_use").arg(fileName);
    case ModelRemovalError::bundled:
        return localized("models.remove_bundled").arg(fileName);
    case ModelRemovalError::removeFailed:
        return localized("models.remove_failed").arg(fileName);
    }
    Q_UNREACHABLE();
}

} // namespace quillvane

#include "updates/UpdateError.h"

#include "core/Localization.h"

namespace quillvane {

const char* updateErrorKey(UpdateError error)
{
    switch (error) {
    case UpdateError::checkRefused:
        return "updates.resolve_work";
    case UpdateError::readOnlyInstall:
        return "updates.error_read_only";
    case UpdateError::feedUnavailable:
        return "updates.error_feed_unavailable";
    case UpdateError::feedSignatureInvalid:
        return "updates.error_feed_signature";
    case UpdateError::feedMalformed:
        return "updates.error_feed_malformed";
    case UpdateError::feedReplayed:
        return "updates.error_feed_replayed";
    case UpdateError::downloadFailed:
        return "updates.error_download";
    case UpdateError::downloadLengthMismatch:
        return "updates.error_download_length";
    case UpdateError::archiveSignatureInvalid:
        return "updates.error_archive_signature";
    case UpdateError::archiveUnsafe:
        return "updates.error_archive_unsafe";
    case UpdateError::archiveMismatch:
        return "updates.error_archive_version";
    case UpdateError::storageFailed:
        return "updates.error_storage";
    case UpdateError::installFailed:
        return "updates.error_install";
    case UpdateError::canceled:
        break;
    }
    return "updates.error_canceled";
}

QString updateErrorMessage(UpdateError error)
{
    return localized(updateErrorKey(error));
}

} // namespace quillvane

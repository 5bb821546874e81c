#pragma once

#include <QString>

namespace quillvane {

// Why an update check or installation stopped; each has words for the update window.
enum class UpdateError {
    checkRefused,            // work is unresolved, so no check now
    readOnlyInstall,         // the install folder is not ours to change (a package manager's)
    feedUnavailable,         // the feed or its signature could not be fetched
    feedSignatureInvalid,    // the feed is not signed by our key
    feedMalformed,           // signed, but not a feed we understand
    feedReplayed,            // older than a feed already seen
    downloadFailed,          // the archive could not be fetched
    downloadLengthMismatch,  // the archive is not as long as the feed says
    archiveSignatureInvalid, // the archive is not signed by our key
    archiveUnsafe,           // not an archive, or entries that could leave the folder
    archiveMismatch,         // the unpacked application is not the version offered
    storageFailed,           // the update could not be kept on this computer
    installFailed,           // the files could not be swapped in; the old version stays
    canceled,                // the user stopped it
};

const char* updateErrorKey(UpdateError error);
QString updateErrorMessage(UpdateError error);

} // namespace quillvane

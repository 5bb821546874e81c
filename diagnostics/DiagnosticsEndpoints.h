#pragma once

#include "diagnostics/network/NetworkSession.h"

namespace quillvane {

class Bundle;

// Where usage events, crash reports and feedback go, and whom to trust there.
struct DiagnosticsEndpoints {
    NetworkEndpoint usage;
    NetworkEndpoint crash;
    // The crash service's project; a connection string naming another is refused.
    QString crashProject;
    NetworkEndpoint feedback;

    // The build's constants, trusting the system's certificate authorities. A build configured
    // with QUILLVANE_TEST_ENDPOINTS takes loopback endpoints and a test authority from
    // TestEndpoints.json beside Info.json, when that file is there.
    static DiagnosticsEndpoints forBuild(const Bundle& bundle);

    // The reading of TestEndpoints.json: "usage" and "crash" (https origins on
    // 127.0.0.1, ::1 or localhost), optionally "feedback" (the same; the build's when
    // absent), and "certificateAuthority" (a PEM file, relative to the JSON file's
    // folder). Nothing when the file is absent or breaks a rule.
    static std::optional<DiagnosticsEndpoints> fromTestFile(const QString& path, const DiagnosticsEndpoints& build);
};

} // namespace quillvane

#include "diagnostics/network/NetworkDownload.h"

#include <gtest/gtest.h>

using namespace quillvane;

// Redirects may lead only to hosts the caller names: exactly, or below a wildcard's
// domain, never to the domain itself through a wildcard or to a look-alike.
TEST(NetworkDownloadTest, RedirectHostsMatchExactlyOrBelowAWildcard)
{
    const QStringList allowed{"huggingface.co", "*.hf.co"};
    const struct {
        const char* host;
        bool isAllowed;
    } cases[] = {
        {"huggingface.co", true},
        {"HuggingFace.co", true},
        {"cdn-lfs.hf.co", true},
        {"cas-bridge.xethub.hf.co", true},
        {"hf.co", false},
        {"evilhf.co", false},
        {"huggingface.co.evil.org", false},
        {"cdn.huggingface.co", false},
        {"hf.co.evil.org", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkDownload::isAllowedHost(QString::fromLatin1(c.host), allowed), c.isAllowed) << c.host;
}

TEST(NetworkDownloadTest, ContentRangesAreReadOnlyWhenWhole)
{
    const struct {
        const char* value;
        std::optional<DownloadStart> expected;
    } cases[] = {
        {"bytes 100-199/200", DownloadStart{206, 100, 200}},
        {"bytes 0-0/1", DownloadStart{206, 0, 1}},
        {"bytes 5-9/*", DownloadStart{206, 5, -1}},
        {"bytes 100-199/150", std::nullopt},
        {"bytes 200-100/300", std::nullopt},
        {"bytes */200", std::nullopt},
        {"items 0-1/2", std::nullopt},
        {"bytes -1-5/10", std::nullopt},
        {"bytes 0-99999999999999999999/100000000000000000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = NetworkDownload::parseContentRange(c.value);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.value;
        if (range) {
            EXPECT_EQ(range->firstByte, c.expected->firstByte) << c.value;
            EXPECT_EQ(range->totalBytes, c.expected->totalBytes) << c.value;
        }
    }
}

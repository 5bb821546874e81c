#pragma once

#include "tests/support/HttpsTestServer.h"

#include <gtest/gtest.h>

// A fixture whose cases share one local HTTPS server, started once for the suite; each
// case begins with no rules.
class HttpsServerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new HttpsTestServer;
        if (!server->start())
            FAIL() << server->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { server->clearRules(); }

    static inline HttpsTestServer* server = nullptr;
};

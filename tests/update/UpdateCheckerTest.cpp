// The update check against a stand-in service on the loopback address:
// HTTPS with the committed test certificate (its CA trusted through the
// test-only setting), plain HTTP on 127.0.0.1:80 when that port can be
// bound, replies signed with the committed test key.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app/update/TMvUpdateChecker.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/update/LoopbackUpdateService.h"

namespace {

using mivra::test::LoopbackUpdateService;
using mivra::test::ServiceReply;
using mivra::test::ServiceRequest;
using Clock = std::chrono::steady_clock;

// A payload answering `nonce`; members replaced by the case.
std::string Payload(const std::string& nonce, const std::string& status = "UP_TO_DATE",
                    const std::string& product = "MIVRA_VRKE", const std::string& tail = "") {
    return "{\"protocol\":\"MVUPD1\",\"request_nonce\":\"" + nonce + "\",\"product\":\"" + product +
           "\",\"architecture\":\"x64\",\"update_status\":\"" + status +
           "\",\"latest_version\":{\"major\":4,\"minor\":3,\"patch\":0,\"build\":17},"
           "\"latest_display_version\":\"v4.3.0.17\",\"download_page\":\"https://mivra.example/download\","
           "\"message_code\":\"M1\"" +
           tail + "}";
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        env_.SetVariable("no_proxy", "*");
        std::string error;
        ASSERT_TRUE(service_.Start(error)) << error;
    }

    // A checker for this build's request against the service.
    void Prepare(TMvUpdateChecker& checker, bool hd = false) {
        checker.SetHdVariant(hd);
        checker.SetArchitectureX64(true);
        checker.SetVersion(4, 2, 1, 0);
        checker.SetDisplayVersion("v4.2.1.0.VRKE");
        checker.SetServiceUrl(service_.Url());
        checker.SetPublicKeyHex(mivra::test::TestPublicKeyHex());
        checker.SetCaFile(mivra::test::TestCaFile());
    }

    // Replies with the body that `make` builds from the request's nonce.
    void Reply(std::function<std::string(const std::string&)> make, int status = 200, int delayMs = 0) {
        service_.SetHandler([make, status, delayMs](const ServiceRequest& request) {
            return ServiceReply{status, make(mivra::test::RequestNonce(request.body)), delayMs, ""};
        });
    }

    mivra::test::TestEnvironment env_;
    LoopbackUpdateService service_{true};
};

TEST_F(UpdateCheck, StatusesOfSignedRepliesAndTheRequestSent) {
    const std::pair<const char*, int32_t> statuses[] = {
        {"UPDATE_AVAILABLE", kUpdateAvailable}, {"UP_TO_DATE", kUpdateUpToDate}, {"CLIENT_NEWER", kUpdateClientNewer}};
    for (const auto& [text, code] : statuses) {
        const std::string status = text;
        Reply([status](const std::string& nonce) { return mivra::test::SignedEnvelope(Payload(nonce, status)); });
        TMvUpdateChecker checker;
        Prepare(checker);
        EXPECT_TRUE(checker.Run()) << checker.ErrorText();
        EXPECT_EQ(checker.Status(), code);
        int32_t v[4];
        checker.LatestVersion(v[0], v[1], v[2], v[3]);
        EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{4, 3, 0, 17}));
        EXPECT_EQ(checker.LatestDisplayVersion(), "v4.3.0.17");
        EXPECT_EQ(checker.DownloadPage(), "https://mivra.example/download");
        EXPECT_EQ(checker.MessageCode(), "M1");
        EXPECT_EQ(checker.ErrorText(), "");
    }
    // The request: a POST of one JSON object with exactly the six members in
    // order, as Python's json module reads it, and a 32-character nonce.
    const auto requests = service_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].head.rfind("POST /license/public/api/v1/software/update-check.php HTTP/1.1", 0), 0u);
    EXPECT_NE(requests[0].head.find("Content-Type: application/json; charset=utf-8"), std::string::npos);
    EXPECT_NE(mivra::test::RequestNonce(requests[0].body), mivra::test::RequestNonce(requests[1].body));
    const std::string file = (env_.root() / "request.json").string();
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(requests[0].body.data(), 1, requests[0].body.size(), out);
        std::fclose(out);
    }
    const auto parsed = mivra::test::RunCommand(
        "python3 -c 'import json,sys,re; d=json.load(open(sys.argv[1]), object_pairs_hook=list); "
        "print([k for k,v in d]); print(d[3][1]); print(d[4][1]); "
        "print(len(d[5][1]), bool(re.fullmatch(\"[A-Za-z0-9_-]{32}\", d[5][1])))' '" +
        file + "'");
    EXPECT_EQ(parsed.output,
              "['protocol', 'product', 'architecture', 'version', 'display_version', 'nonce']\n"
              "[('major', 4), ('minor', 2), ('patch', 1), ('build', 0)]\nv4.2.1.0.VRKE\n32 True\n");
    EXPECT_EQ(requests[0].body.find_first_of(" \n"), std::string::npos);
    EXPECT_NE(requests[0].body.find("\"protocol\":\"MVUPD1\",\"product\":\"MIVRA_VRKE\",\"architecture\":\"x64\""),
              std::string::npos);
}

TEST_F(UpdateCheck, EveryFailureText) {
    using mivra::test::SignedEnvelope;
    const std::string padding(65536, ' ');
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> body;
        int status;
        const char* error;  // "" for success
        bool hd = false;
    };
    auto envelopeOf = [](const std::string& payload, const std::string& signature) {
        return "{\"payload\":\"" + mivra::test::ReferenceBase64Url({payload.begin(), payload.end()}) +
               "\",\"signature\":\"" + signature + "\"}";
    };
    auto signatureOf = [](const std::string& payload, size_t size) {
        std::vector<uint8_t> signature = mivra::test::SignWithTestKey(payload);
        signature.resize(size, 0);
        return mivra::test::ReferenceBase64Url(signature);
    };
    auto fill = [padding](std::string envelope, size_t total) {
        envelope.insert(envelope.size() - 1, padding.substr(0, total - envelope.size()));
        return envelope;
    };
    // A signed payload with one text replaced.
    auto replaced = [](const std::string& from, const std::string& to, const std::string& status = "UP_TO_DATE") {
        return [=](const std::string& nonce) {
            std::string payload = Payload(nonce, status);
            payload.replace(payload.find(from), from.size(), to);
            return SignedEnvelope(payload);
        };
    };
    const std::vector<Case> cases = {
        {"404 with a good envelope", [](auto& n) { return SignedEnvelope(Payload(n)); }, 404,
         "update HTTP request failed: the server answered 404"},
        {"500", [](auto& n) { return SignedEnvelope(Payload(n)); }, 500,
         "update HTTP request failed: the server answered 500"},
        {"204 empty", [](auto&) { return std::string(); }, 204, "malformed envelope"},
        {"65,536 bytes", [fill](auto& n) { return fill(SignedEnvelope(Payload(n)), 65536); }, 200, ""},
        {"65,537 bytes", [fill](auto& n) { return fill(SignedEnvelope(Payload(n)), 65537); }, 200,
         "update HTTP request failed: the reply is larger than 65536 bytes"},
        {"no payload", [](auto&) { return std::string("{\"signature\":\"AAAA\"}"); }, 200, "malformed envelope"},
        {"no signature", [](auto&) { return std::string("{\"payload\":\"QUJD\"}"); }, 200, "malformed envelope"},
        {"63-byte signature", [=](auto& n) { return envelopeOf(Payload(n), signatureOf(Payload(n), 63)); }, 200,
         "invalid Base64URL"},
        {"65-byte signature", [=](auto& n) { return envelopeOf(Payload(n), signatureOf(Payload(n), 65)); }, 200,
         "invalid Base64URL"},
        {"padded payload",
         [=](auto& n) {
             std::string payload = Payload(n);
             while (payload.size() % 3 != 1) payload += ' ';
             std::string text = mivra::test::ReferenceBase64Url({payload.begin(), payload.end()}) + "==";
             return "{\"payload\":\"" + text + "\",\"signature\":\"" + signatureOf(payload, 64) + "\"}";
         },
         200, "invalid Base64URL"},
        {"empty payload", [=](auto&) { return "{\"payload\":\"\",\"signature\":\"" + signatureOf("", 64) + "\"}"; },
         200, "invalid Base64URL"},
        {"flipped payload byte",
         [=](auto& n) {
             std::string payload = Payload(n);
             const std::string signature = signatureOf(payload, 64);
             payload[payload.size() / 2] ^= 0x20;
             return envelopeOf(payload, signature);
         },
         200, "invalid signature"},
        {"flipped signature byte",
         [=](auto& n) {
             std::vector<uint8_t> signature = mivra::test::SignWithTestKey(Payload(n));
             signature[40] ^= 0x01;
             return envelopeOf(Payload(n), mivra::test::ReferenceBase64Url(signature));
         },
         200, "invalid signature"},
        {"replayed nonce", [](auto&) { return SignedEnvelope(Payload("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")); }, 200,
         "response binding mismatch"},
        {"HD product", [](auto& n) { return SignedEnvelope(Payload(n, "UP_TO_DATE", "MIVRA_VRKE_HD")); }, 200,
         "response binding mismatch"},
        {"HD product asked", [](auto& n) { return SignedEnvelope(Payload(n, "UP_TO_DATE", "MIVRA_VRKE_HD")); }, 200, "",
         true},
        {"other architecture", replaced("x64", "x86"), 200, "response binding mismatch"},
        {"other protocol", replaced("MVUPD1", "MVUPD2"), 200, "response binding mismatch"},
        {"no update status", replaced("update_status", "other_status"), 200, "missing update status"},
        {"unknown update status", [](auto& n) { return SignedEnvelope(Payload(n, "MAYBE")); }, 200,
         "unsupported update status"},
        {"no latest_version", replaced("latest_version", "newest_version", "UPDATE_AVAILABLE"), 200,
         "invalid latest version"},
        {"negative build", replaced("\"build\":17", "\"build\":-1"), 200, "invalid latest version"},
        {"later build key accepted",
         [](auto& n) {
             std::string payload = Payload(n, "UP_TO_DATE", "MIVRA_VRKE", ",\"build\":17");
             payload.replace(payload.find(",\"build\":17}"), 12, "}");
             return SignedEnvelope(payload);
         },
         200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply(c.body, c.status);
        TMvUpdateChecker checker;
        Prepare(checker, c.hd);
        const bool accepted = checker.Run();
        EXPECT_EQ(checker.ErrorText(), c.error);
        EXPECT_EQ(accepted, *c.error == 0);
        EXPECT_EQ(checker.Status(), *c.error ? kUpdateFailed : kUpdateUpToDate);
        if (*c.error) {
            EXPECT_EQ(checker.LatestDisplayVersion(), "");
            int32_t v[4];
            checker.LatestVersion(v[0], v[1], v[2], v[3]);
            EXPECT_EQ(v[0] | v[1] | v[2] | v[3], 0);
        }
    }
    // One flipped byte of the configured key.
    Reply([](auto& n) { return SignedEnvelope(Payload(n)); });
    std::string key = mivra::test::TestPublicKeyHex();
    key[10] = key[10] == '0' ? '1' : '0';
    TMvUpdateChecker checker;
    Prepare(checker);
    checker.SetPublicKeyHex(key);
    EXPECT_FALSE(checker.Run());
    EXPECT_EQ(checker.ErrorText(), "invalid signature");
}

TEST_F(UpdateCheck, RedirectsOnlyToHttps) {
    LoopbackUpdateService plain(false);
    std::string error;
    ASSERT_TRUE(plain.Start(error)) << error;
    plain.SetHandler([](const ServiceRequest& request) {
        return ServiceReply{200, mivra::test::SignedEnvelope(Payload(mivra::test::RequestNonce(request.body))), 0, ""};
    });
    const std::string moved = service_.Url("/moved");
    for (const std::string& target : {moved, plain.Url()}) {
        SCOPED_TRACE(target);
        service_.SetHandler([&](const ServiceRequest& request) {
            if (request.head.rfind("POST /moved ", 0) == 0)
                return ServiceReply{200, mivra::test::SignedEnvelope(Payload(mivra::test::RequestNonce(request.body))),
                                    0, ""};
            return ServiceReply{307, "", 0, "Location: " + target + "\r\n"};
        });
        TMvUpdateChecker checker;
        Prepare(checker);
        checker.Run();
        EXPECT_EQ(
            checker.ErrorText(),
            target == moved ? "" : "update HTTP request failed: redirected to " + target + ", which is not HTTPS");
    }
    EXPECT_TRUE(plain.Requests().empty());
    // A redirect loop ends after five.
    service_.SetHandler([&](const ServiceRequest&) { return ServiceReply{307, "", 0, "Location: " + moved + "\r\n"}; });
    TMvUpdateChecker checker;
    Prepare(checker);
    EXPECT_FALSE(checker.Run());
    EXPECT_EQ(checker.ErrorText(), "update HTTP request failed: more than 5 redirects");
}

// Replies whose headers never end (one header line after another, a flood
// of interim "100 Continue" replies), and a port nobody listens on: each
// failure says what it was.  Before, each said only "update HTTP request
// failed".
TEST_F(UpdateCheck, ATransferThatFailsSaysWhy) {
    std::string lines, interim;
    for (int i = 0; i < 4000; ++i) lines += "X-Padding-" + std::to_string(i) + ": " + std::string(40, 'p') + "\r\n";
    for (int i = 0; i < 20000; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string tooMany = "update HTTP request failed: the reply's header lines pass 16384 bytes";
    struct Case {
        const char* what;
        ServiceReply reply;
    };
    const Case cases[] = {
        {"endless header lines", {200, "{}", 0, lines, ""}},
        {"a flood of 100 Continue", {200, "{}", 0, "", interim}},
    };
    for (const Case& c : cases) {
        service_.SetHandler([&c](const ServiceRequest&) { return c.reply; });
        TMvUpdateChecker checker;
        Prepare(checker);
        EXPECT_FALSE(checker.Run()) << c.what;
        EXPECT_EQ(checker.ErrorText(), tooMany) << c.what;
    }
    // A port that was free a moment ago.
    LoopbackUpdateService closed(true);
    std::string error;
    ASSERT_TRUE(closed.Start(error)) << error;
    const std::string url = closed.Url();
    closed.Stop();
    TMvUpdateChecker checker;
    Prepare(checker);
    checker.SetServiceUrl(url);
    EXPECT_FALSE(checker.Run());
    EXPECT_EQ(checker.ErrorText(), "update HTTP request failed: the server refused the connection");
}

TEST_F(UpdateCheck, RefusedBeforeAnythingIsSent) {
    struct Case {
        std::string url;
        std::string key;
        int32_t build;
        const char* error;
    };
    const std::string key = mivra::test::TestPublicKeyHex();
    const Case cases[] = {
        {"", key, 0, "update service not configured"},
        {service_.Url(), "", 0, "update service not configured"},
        {service_.Url(), key, -1, "invalid version"},
        {"http://127.0.0.1:80/update", key, 0, "HTTPS required"},
        {"http://localhost/update", key, 0, "HTTPS required"},
        {"HTTPS://127.0.0.1/update", key, 0, "HTTPS required"},
        {"HTTP://127.0.0.1/update", key, 0, "HTTPS required"},
        {"http://example.com/", key, 0, "HTTPS required"},
        {"ftp://127.0.0.1/", key, 0, "HTTPS required"},
        {service_.Url(), key.substr(2), 0, "invalid public key"},
        {service_.Url(), key.substr(2) + "zz", 0, "invalid public key"},
        {"https://", key, 0, "invalid URL"},
        {"https://" + std::string(256, 'h') + "/", key, 0, "invalid URL"},
        {"https://127.0.0.1/" + std::string(2047, 'p'), key, 0, "invalid URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40) + " " + c.key.substr(0, 8));
        TMvUpdateChecker checker;
        Prepare(checker);
        checker.SetServiceUrl(c.url);
        checker.SetPublicKeyHex(c.key);
        checker.SetVersion(4, 2, 1, c.build);
        EXPECT_FALSE(checker.Run());
        EXPECT_EQ(checker.ErrorText(), c.error);
        EXPECT_EQ(checker.Status(), kUpdateFailed);
    }
    EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(UpdateCheck, CancelDuringServerDelayEndsAtOnce) {
    Reply([](auto& n) { return mivra::test::SignedEnvelope(Payload(n)); }, 200, 5000);
    TMvUpdateChecker checker;
    Prepare(checker);
    auto run = std::async(std::launch::async, [&] { return checker.Run(); });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (service_.Requests().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(service_.Requests().size(), 1u);
    // Long enough for the transfer to sit in a full-length wait of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto cancelled = Clock::now();
    checker.Cancel();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(4)), std::future_status::ready);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelled).count();
    EXPECT_FALSE(run.get());
    // Well before the server's 5 s delay would end the transfer, and shorter
    // than any wait of the transfer's own: only the cancel's wake-up can end
    // it this soon.  The bound leaves room for a loaded machine.
    EXPECT_LT(took, 2000);
    EXPECT_EQ(checker.ErrorText(), "update check cancelled");
}

// A server that takes the request and never answers it (the reply comes
// only after 60 s, far past the limit).
TEST_F(UpdateCheck, AServerThatNeverAnswersEndsTheCheckWithinItsLimit) {
    Reply([](auto& n) { return mivra::test::SignedEnvelope(Payload(n)); }, 200, 60000);
    TMvUpdateChecker checker;
    Prepare(checker);
    const auto started = Clock::now();
    EXPECT_FALSE(checker.Run());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_EQ(checker.ErrorText(), "update HTTP request failed: no answer within 10 s");
    EXPECT_EQ(service_.Requests().size(), 1u);
    // The limit, with room for a loaded machine's scheduling only.
    EXPECT_GE(took, kUpdateTimeoutMs - 500);
    EXPECT_LT(took, kUpdateTimeoutMs + 2500);
}

TEST_F(UpdateCheck, CancelBeforeRunIsKeptAndAfterTheBodyChangesNothing) {
    Reply([](auto& n) { return mivra::test::SignedEnvelope(Payload(n)); });
    TMvUpdateChecker checker;
    Prepare(checker);
    checker.Cancel();
    EXPECT_FALSE(checker.Run());
    EXPECT_EQ(checker.ErrorText(), "update check cancelled");
    EXPECT_TRUE(service_.Requests().empty());

    checker.ClearCancel();
    checker.afterTransferForTesting = [&] { checker.Cancel(); };
    EXPECT_TRUE(checker.Run());
    EXPECT_EQ(checker.Status(), kUpdateUpToDate);
    EXPECT_TRUE(checker.IsCancelled());
}

TEST_F(UpdateCheck, UntrustedCertificateFails) {
    Reply([](auto& n) { return mivra::test::SignedEnvelope(Payload(n)); });
    TMvUpdateChecker checker;
    Prepare(checker);
    checker.SetCaFile((env_.root() / "none.pem").string());
    EXPECT_FALSE(checker.Run());
    EXPECT_EQ(checker.ErrorText().rfind("update HTTP request failed: ", 0), 0u) << checker.ErrorText();
    // The system's certificates do not know the test CA either.
    checker.SetCaFile("");
    EXPECT_FALSE(checker.Run());
    EXPECT_EQ(checker.ErrorText(), "update HTTP request failed: the server's certificate is not trusted");
}

TEST(UpdateCheckPlain, LoopbackPort80WithoutTls) {
    mivra::test::TestEnvironment env;
    env.SetVariable("no_proxy", "*");
    LoopbackUpdateService service(false, 80);
    std::string error;
    if (!service.Start(error)) GTEST_SKIP() << error << " (binding port 80 needs root)";
    service.SetHandler([](const ServiceRequest& request) {
        return ServiceReply{200, mivra::test::SignedEnvelope(Payload(mivra::test::RequestNonce(request.body))), 0, ""};
    });
    TMvUpdateChecker checker;
    checker.SetArchitectureX64(true);
    checker.SetVersion(1, 0, 0, 0);
    checker.SetServiceUrl(service.Url("/update-check.php"));
    checker.SetPublicKeyHex(mivra::test::TestPublicKeyHex());
    ASSERT_EQ(service.Url("/update-check.php"), "http://127.0.0.1/update-check.php");
    EXPECT_TRUE(checker.Run()) << checker.ErrorText();
    EXPECT_EQ(checker.Status(), kUpdateUpToDate);
    ASSERT_EQ(service.Requests().size(), 1u);
}

}  // namespace

// The HTTPS transport against small servers of our own on 127.0.0.1.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/libs/wxkr/settings_fixture.h"
#include "update/httpsget.h"
#include "update/revisor.h"

// The process environment, handed to the spawned server.
extern char** environ;

namespace {

// One server process with its own certificate for the given names.
class LocalServer {
public:
    // Starts the server script with a temporary directory and the certificate names, then polls
    // every 50 ms, up to 300 times (15 s), for the port file it writes; a failed spawn or a
    // missing file leaves the port at 0.
    explicit LocalServer(const std::string& names) {
        const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const std::string script = AMPLORA_TEST_HTTPS_SERVER;
        const char* argv[] = {python.c_str(), script.c_str(), m_dir.Path().c_str(), names.c_str(), nullptr};
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = 0;
        const std::string portFile = m_dir.File("port");
        for (int i = 0; i < 300 && m_pid && !std::filesystem::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(portFile);
        in >> m_port;
    }
    // SIGKILL followed by waitpid, so the child is reaped.
    ~LocalServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // Running depends only on whether a port was read.
    bool Running() const { return m_port > 0; }
    // The scheme is free, so the same port can also be asked over plain HTTP.
    std::string Url(const std::string& scheme, const std::string& path) const {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
    }
    std::string CaFile() const { return m_dir.File("cert.pem"); }

private:
    testsupport::TempDir m_dir;
    pid_t m_pid = 0;
    int m_port = 0;
};

class TransportTest : public SettingsTest {
protected:
    // Both servers live for the whole suite; proxy variables are cleared first because libcurl
    // would otherwise route through them.
    static void SetUpTestSuite() {
        // The requests go to the local servers themselves.
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
        s_server = new LocalServer("IP:127.0.0.1");
        // A certificate only for other.example, so a trusted certificate with the wrong name can
        // be tested.
        s_otherName = new LocalServer("DNS:other.example");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_otherName;
    }
    // Options that trust the first server's own certificate instead of the system bundle.
    HttpsGetOptions Trusting() const {
        HttpsGetOptions options;
        options.caFile = s_server->CaFile();
        return options;
    }

    static LocalServer* s_server;
    static LocalServer* s_otherName;
};
LocalServer* TransportTest::s_server = nullptr;
LocalServer* TransportTest::s_otherName = nullptr;

TEST_F(TransportTest, OnlyCheckedHttpsIsAccepted) {
    ASSERT_TRUE(s_server->Running());
    ASSERT_TRUE(s_otherName->Running());
    std::string reply;
    EXPECT_TRUE(HttpsGet(s_server->Url("https", "/ok"), reply, Trusting()));
    EXPECT_EQ(reply, "latestversion=9.9.9\ninfo=/ok\n");

    // Every failure also leaves the reply empty, since HttpsGet clears it.
    EXPECT_FALSE(HttpsGet(s_server->Url("http", "/ok"), reply, Trusting()));      // plain HTTP
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(HttpsGet(s_server->Url("https", "/redirect"), reply, Trusting()));  // to plain HTTP
    // Without caFile the system bundle is used, and it does not hold this generated certificate.
    EXPECT_FALSE(HttpsGet(s_server->Url("https", "/ok"), reply));                 // self-signed
    HttpsGetOptions otherName;
    otherName.caFile = s_otherName->CaFile();
    EXPECT_FALSE(HttpsGet(s_otherName->Url("https", "/ok"), reply, otherName));  // wrong host name
    EXPECT_FALSE(HttpsGet(s_server->Url("https", "/missing"), reply, Trusting()));  // 404
    EXPECT_EQ(reply, "");
    // An option the library refuses stops the request instead of being left out.
    HttpsGetOptions refused = Trusting();
    // SIZE_MAX cast to curl_off_t is negative, so the size option is refused and the request must
    // fail.
    refused.maxReplyBytes = SIZE_MAX;  // a negative size for the library
    EXPECT_FALSE(HttpsGet(s_server->Url("https", "/ok"), reply, refused));
}

TEST_F(TransportTest, BigAndSilentServersGiveNoAnswerInTime) {
    ASSERT_TRUE(s_server->Running());
    std::string reply;
    // The /big reply is over the cap, so the write callback aborts it.
    EXPECT_FALSE(HttpsGet(s_server->Url("https", "/big"), reply, Trusting()));
    EXPECT_EQ(reply, "");

    HttpsGetOptions quick = Trusting();
    // /hang never answers; the 1.5 s total time-out must end the request well under 5 s.
    quick.totalTimeoutMs = 1500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpsGet(s_server->Url("https", "/hang"), reply, quick));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(5));

    const HttpsGetOptions defaults;
    EXPECT_EQ(defaults.connectTimeoutMs, 10000);
    EXPECT_EQ(defaults.totalTimeoutMs, 20000);
    EXPECT_EQ(defaults.maxReplyBytes, 65536u);
}

// The check itself over the transport: the query reaches the service and the
// reply its fields; a reply over the cap is no answer.
class TrustingTransport : public UpdateTransport {
public:
    // Trusts the given certificate file and otherwise uses HttpsGet's default limits.
    explicit TrustingTransport(std::string caFile) { m_options.caFile = std::move(caFile); }
    bool Fetch(const std::string& url, std::string& reply) override { return HttpsGet(url, reply, m_options); }

private:
    HttpsGetOptions m_options;
};

// The server answers latestversion=9.9.9 and echoes the requested path as info, so status 3 and
// the info show that the full query reached it.
TEST_F(TransportTest, TheCheckTalksToTheService) {
    ASSERT_TRUE(s_server->Running());
    TrustingTransport transport(s_server->CaFile());
    UpdateTransport* previous = SetUpdateTransport(&transport);

    WriteProductString("ServiceAddress", s_server->Url("https", "/"));
    Revisor revisor("Amplora Pro 3", "3.5.0", "", "");
    revisor.QueryServer();
    EXPECT_EQ(revisor.GetStatus(), 3);
    EXPECT_EQ(revisor.GetInfo(), "/check.php?" + revisor.BuildQuery() + "\n");

    // Under /big/ the reply is over the cap, so Fetch fails and the status is 0.
    WriteProductString("ServiceAddress", s_server->Url("https", "/big/"));
    Revisor big("Amplora Pro 3", "3.5.0", "", "");
    big.QueryServer();
    EXPECT_EQ(big.GetStatus(), 0);
    // Puts back whatever transport was set before.
    SetUpdateTransport(previous);
}

}  // namespace

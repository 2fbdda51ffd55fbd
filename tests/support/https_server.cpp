#include "support/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace marrowick::test {

namespace {

// The strings are paths inside `dir`, so they are good only while this object lives.
struct CertificateFiles {
    TempDir dir;
    std::string ca_cert;
    std::string trusted_cert;
    std::string trusted_key;
    std::string untrusted_cert;
    std::string untrusted_key;
};

// The certificates of the local servers, made with the openssl tool by
// tests/support/make_test_ca.sh: by ctest once per run into the folder
// MARROWICK_TEST_CA names, else once per process into a folder of its own.
const CertificateFiles& certificates() {
    // Kept to the end of the run, then removed with its folder.
    static const std::unique_ptr<CertificateFiles> files = [] {
        auto f = std::make_unique<CertificateFiles>();
        fs::path d;
        if (const char* made = std::getenv("MARROWICK_TEST_CA"); made && *made) {
            d = made;
            if (!fs::exists(d / "self.key"))
                throw std::runtime_error("the test certificates are not in " + d.string() +
                                         ": the test_ca test makes them");
        } else {
            d = f->dir.path();
            const std::string line = "bash '" MARROWICK_SOURCE_DIR
                                     "/tests/support/make_test_ca.sh' '" +
                                     d.string() + "'";
            if (std::system(line.c_str()) != 0)
                throw std::runtime_error("cannot make the test certificates: `" + line +
                                         "` failed");
        }
        f->ca_cert = (d / "ca.crt").string();
        f->trusted_cert = (d / "server.crt").string();
        f->trusted_key = (d / "server.key").string();
        f->untrusted_cert = (d / "self.crt").string();
        f->untrusted_key = (d / "self.key").string();
        return f;
    }();
    return *files;
}

const std::string& cert_for(HttpsServer::Certificate c) {
    return c == HttpsServer::Certificate::trusted ? certificates().trusted_cert
                                                  : certificates().untrusted_cert;
}

// Must choose the same pair as cert_for: a key that does not belong to the certificate leaves the
// server invalid.
const std::string& key_for(HttpsServer::Certificate c) {
    return c == HttpsServer::Certificate::trusted ? certificates().trusted_key
                                                  : certificates().untrusted_key;
}

}  // namespace

// An absent header and an empty one both give an empty string.
std::string ReceivedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

HttpsServer::HttpsServer(const Routes& routes, Certificate certificate)
    : server_(cert_for(certificate).c_str(), key_for(certificate).c_str()) {
    // A client that hangs up while the server writes must not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    if (!server_.is_valid()) throw std::runtime_error("the test HTTPS server cannot start");
    // Runs before the answer is written, so a client never sees an answer
    // to a request that is not recorded yet.
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.method, req.path, req.headers, req.body});
    });
    routes(server_);
    // Binding here, before the thread starts, means port_ is set once and never written while the
    // server runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test HTTPS server cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the loop runs: wait for it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
    // stop() makes the listening loop return, which join() waits for; destroying a thread still
    // joinable would end the program.
    server_.stop();
    thread_.join();
}

std::string HttpsServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy made under the lock, so a test can walk it while new requests arrive.
std::vector<ReceivedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string HttpsServer::ca_file() {
    return certificates().ca_cert;
}

int unused_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("cannot open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose; getsockname then writes the chosen number into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot find a free port on 127.0.0.1");
    }
    ::close(fd);
    // The port is held in network byte order: on a little-endian machine 8080 (0x1F90) would read
    // as 36895 (0x901F) unconverted.
    return ntohs(address.sin_port);
}

}  // namespace marrowick::test

#pragma once

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marrowick::test {

// A request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;  // names compared without case
    std::string body;

    std::string header(const std::string& name) const;
};

// An HTTPS server on 127.0.0.1 and a free port, answering on a thread of its
// own from the moment it is built until it is destroyed. Its certificate is
// made for 127.0.0.1 and localhost by a CA made for this test run.
class HttpsServer {
  public:
    enum class Certificate {
        trusted,    // signed by the test CA
        untrusted,  // self-signed: no client trusting only the test CA accepts it
    };
    using Routes = std::function<void(httplib::Server&)>;

    explicit HttpsServer(const Routes& routes, Certificate certificate = Certificate::trusted);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string base_url() const;
    int port() const { return port_; }
    // Every request received so far, in order.
    std::vector<ReceivedRequest> requests() const;

    // The test CA's certificate file, for HttpsOptions::ca_file.
    static std::string ca_file();

  private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (taken from the system, then let go).
int unused_port();

}  // namespace marrowick::test

// Installing a release of about 150 MB from a local HTTPS server, beside the
// standard tools on the same files in the same run: the download against curl,
// the unpacking against unzip, and the longest stall of the UI loop while a
// whole install runs through the New version dialog.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_home.h"
#include "gameversions/install.h"
#include "gameversions/ui/versions_ui.h"
#include "gameversions/unpack.h"
#include "platform/https.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "ui/launcher.h"

// Builds a release archive, a private certificate authority and a local HTTPS server in a
// temporary folder, then measures downloading, unpacking and a whole install against them. The
// benchmarks share one Setup, made at its first use and torn down at exit. Each run is timed by
// hand with a steady clock; the figure goes both to the benchmark library and into the map of
// seconds, under a name that main uses again for its medians and ratios. The install benchmark
// also drives a real Qt event loop, so the QApplication in main has to exist before the benchmarks
// run.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The command goes through the shell, so quoting and redirection work in it. A non-zero exit
// becomes an exception, so a failed tool is not timed as if it had done its work.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes keep spaces and dollar signs in a temporary path literal. The path must not hold a
// single quote itself, as that would end the quoting.
std::string shell_quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// The archive, its certificates and the server, made once for the whole run.
class Setup {
  public:
    // The server comes last: its script loads the certificate and key at start, and the folder it
    // serves is created by make_archive.
    Setup() {
        std::string pattern = (fs::temp_directory_path() / "marrowick-install-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        make_certificates();
        make_archive();
        start_server();
    }
    ~Setup() {
        // The id stays -1 until the spawn succeeds, and kill with -1 would signal every process
        // the user may signal.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            // Reaps the child and makes sure that it has ended before its files are removed.
            waitpid(server_, nullptr, 0);
        }
        // With an error code, remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    const fs::path& dir() const { return dir_; }
    // The path below the served folder mirrors the path in archive_url, as the file server maps
    // one straight onto the other. Change both together.
    fs::path archive() const {
        return served() / "owner/versions/releases/download/v1.08/file.zip";
    }
    std::string ca_file() const { return (dir_ / "ca.crt").string(); }
    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string archive_url() const {
        return base_url() + "/owner/versions/releases/download/v1.08/file.zip";
    }
    std::uintmax_t archive_size() const { return fs::file_size(archive()); }

  private:
    fs::path served() const { return dir_ / "www"; }

    // Makes a self-signed authority, a signing request for the server, and the server certificate
    // signed by that authority. Clients are given only ca.crt, so they check a real chain. Both
    // certificates last one day, enough as they are made anew for each run.
    void make_certificates() {
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const fs::path log = dir_ / "openssl.log";
        // Appends, because the three openssl calls share one log.
        const std::string quiet = " >>" + shell_quoted(log) + " 2>&1";
        // The clients connect to an IP address, so the certificate has to name it as an IP subject
        // alternative name. The temporary stream closes at the end of the statement, so the file
        // is complete when openssl reads it.
        std::ofstream(dir_ / "server.ext") << "basicConstraints=critical,CA:FALSE\n"
                                              "subjectAltName=IP:127.0.0.1\n";
        run("openssl req -x509" + key + " -days 1 -subj '/CN=Install Bench CA' -keyout " +
            shell_quoted(dir_ / "ca.key") + " -out " + shell_quoted(dir_ / "ca.crt") + quiet);
        run("openssl req" + key + " -subj '/CN=127.0.0.1' -keyout " +
            shell_quoted(dir_ / "server.key") + " -out " + shell_quoted(dir_ / "server.csr") +
            quiet);
        run("openssl x509 -req -days 1 -in " + shell_quoted(dir_ / "server.csr") + " -CA " +
            shell_quoted(dir_ / "ca.crt") + " -CAkey " + shell_quoted(dir_ / "ca.key") +
            " -CAcreateserial -extfile " + shell_quoted(dir_ / "server.ext") + " -out " +
            shell_quoted(dir_ / "server.crt") + quiet);
    }

    // A game-like release: one large file that does not compress (stored, as
    // it would gain nothing) and many smaller ones that do.
    void make_archive() {
        fs::create_directories(archive().parent_path());
        int code = 0;
        zip_t* z = zip_open(archive().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (!z) throw std::runtime_error("cannot make the archive");
        // The fixed seed gives the same contents on every run, which keeps figures from different
        // runs comparable.
        std::mt19937_64 random(42);
        const auto add = [z](const std::string& name, std::string content, zip_int32_t method) {
            // libzip reads the data only in zip_close, long after this lambda has returned, so the
            // content needs a copy that outlives it. The last argument of zip_source_buffer hands
            // that copy to libzip, which releases it with free; hence malloc and not new.
            void* data = std::malloc(content.size());
            std::copy(content.begin(), content.end(), static_cast<char*>(data));
            zip_source_t* src = zip_source_buffer(z, data, content.size(), 1);
            const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (i < 0) throw std::runtime_error("cannot add " + name);
            zip_set_file_compression(z, static_cast<zip_uint64_t>(i), method, 1);
        };
        // 120 MiB is 125,829,120 bytes, filled 8 at a time by 15,728,640 draws. The size is a
        // multiple of 8, so no zero bytes are left at the end.
        std::string big(120u << 20, '\0');
        for (std::size_t at = 0; at + 8 <= big.size(); at += 8) {
            const std::uint64_t v = random();
            std::copy_n(reinterpret_cast<const char*>(&v), 8, big.data() + at);
        }
        add("v1.08/data.win", std::move(big), ZIP_CM_STORE);
        static const char* words[] = {"Frisk ", "Sans ", "Papyrus ", "Toriel ",    "LOVE ",
                                      "EXP ",   "SAVE ", "Snowdin ", "Waterfall ", "Hotland "};
        // Each text stops at the first word that reaches 307,200 bytes, so it runs over by 9 bytes
        // at most, the longest word having 10. The 300 files come to about 92 MB before
        // compression.
        for (int f = 0; f < 300; ++f) {
            std::string text;
            text.reserve(300 << 10);
            while (text.size() < (300u << 10)) text += words[random() % 10];
            add("v1.08/lang/text" + std::to_string(f) + ".txt", std::move(text), ZIP_CM_DEFLATE);
        }
        add("v1.08/UNDERTALE.exe", std::string(4 << 20, 'x'), ZIP_CM_DEFLATE);
        // The archive is written here, so a full disk or a failed compression shows up at this
        // call and not in add.
        if (zip_close(z) != 0) throw std::runtime_error("cannot write the archive");
    }

    // Python's own HTTPS file server: a plain, well-known one to measure against.
    void start_server() {
        // The script binds port 0, so the system picks a free port and parallel runs do not
        // collide. It writes the number to a ".part" file and renames it, so the wait below can
        // never read a half-written port. The socket is already listening by then, and an early
        // connection waits in its queue.
        const fs::path script = dir_ / "serve.py";
        std::ofstream(script) << R"(import functools, http.server, os, ssl, sys
root, cert, key, port_file = sys.argv[1:5]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".part", port_file)
server.serve_forever()
)";
        const fs::path port_file = dir_ / "port";
        // The order must match the script's sys.argv[1:5]: root, certificate, key, port file.
        const std::vector<std::string> args = {"python3",
                                               script.string(),
                                               served().string(),
                                               (dir_ / "server.crt").string(),
                                               (dir_ / "server.key").string(),
                                               port_file.string()};
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which must stay alive and unchanged until
        // the spawn. The cast only satisfies the signature of posix_spawnp.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&server_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start python3");
        // Waits at most 1000 times 10 ms, about 10 seconds. If the script died early, the file
        // never appears, port_ stays 0 and the check below throws.
        for (int i = 0; i < 1000 && !fs::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(port_file) >> port_;
        if (port_ <= 0) throw std::runtime_error("the HTTPS server did not start");
    }

    fs::path dir_;
    pid_t server_ = -1;
    int port_ = 0;
};

// Built on the first call, which main makes before any benchmark starts, so making the archive
// falls into no measured time.
Setup& setup() {
    static Setup s;
    return s;
}

// Seconds per run of each benchmark, for the ratios printed at the end.
std::map<std::string, std::vector<double>> seconds;

// Takes a copy, so the recorded order stays as it was. An even count gives the upper of the two
// middle values: 1, 2, 3, 4 gives 3. No runs give 0, which main reads as nothing to print.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// For benchmarks that need no preparation between runs. The benchmark must be registered with
// UseManualTime, or the time set here is not the one reported. The name is the key that main looks
// up.
template <class F>
void timed(benchmark::State& state, const char* name, F&& once) {
    for (auto _ : state) {
        const auto start = Clock::now();
        once();
        const std::chrono::duration<double> took = Clock::now() - start;
        seconds[name].push_back(took.count());
        state.SetIterationTime(took.count());
    }
}

void BM_DownloadMarrowick(benchmark::State& state) {
    Setup& s = setup();
    const fs::path out = s.dir() / "marrowick.zip";
    marrowick::platform::HttpsOptions options;
    options.ca_file = s.ca_file();
    options.timeout_seconds = 0;
    // The file is opened and closed inside the timed function, so flushing its last buffer counts
    // as part of the download.
    timed(state, "download marrowick", [&] {
        // As the install does it: each piece written as it comes, the progress worked out.
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        std::uint64_t got = 0;
        std::uint64_t length = 0;
        marrowick::platform::https_stream_get(
            s.archive_url(), options,
            [&](long, const std::map<std::string, std::string>& headers) {
                // Set before the first piece arrives, as progress_view needs the total. A reply
                // without this header makes at throw.
                length = std::stoull(headers.at("content-length"));
                return true;
            },
            [&](std::string_view piece) {
                file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                got += piece.size();
                // Keeps the compiler from dropping the progress calculation, whose result nobody
                // uses here.
                benchmark::DoNotOptimize(marrowick::progress_view(got, length));
            });
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.archive_size()));
}
BENCHMARK(BM_DownloadMarrowick)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_DownloadCurl(benchmark::State& state) {
    Setup& s = setup();
    // With --fail an HTTP error gives a non-zero exit, so run throws instead of timing the
    // download of an error page. The time includes starting the shell and curl, while the
    // launcher's download runs inside this process.
    const std::string command = "curl -sS --fail --cacert " + shell_quoted(s.ca_file()) + " -o " +
                                shell_quoted(s.dir() / "curl.zip") + " '" + s.archive_url() + "'";
    timed(state, "download curl", [&] { run(command); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.archive_size()));
}
BENCHMARK(BM_DownloadCurl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ExtractMarrowick(benchmark::State& state) {
    Setup& s = setup();
    const fs::path dest = s.dir() / "extract-marrowick";
    for (auto _ : state) {
        state.PauseTiming();
        // Each run unpacks into a folder that does not exist yet, so none is timed overwriting the
        // files of the one before. The clock starts only after the removal.
        fs::remove_all(dest);
        state.ResumeTiming();
        const auto start = Clock::now();
        marrowick::extract_archive(s.archive(), dest);
        const std::chrono::duration<double> took = Clock::now() - start;
        seconds["extract marrowick"].push_back(took.count());
        state.SetIterationTime(took.count());
    }
    fs::remove_all(dest);
}
BENCHMARK(BM_ExtractMarrowick)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ExtractUnzip(benchmark::State& state) {
    Setup& s = setup();
    const fs::path dest = s.dir() / "extract-unzip";
    // The -o option keeps unzip from ever stopping to ask about an existing file.
    const std::string command =
        "unzip -q -o " + shell_quoted(s.archive()) + " -d " + shell_quoted(dest);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dest);
        state.ResumeTiming();
        const auto start = Clock::now();
        run(command);
        const std::chrono::duration<double> took = Clock::now() - start;
        seconds["extract unzip"].push_back(took.count());
        state.SetIterationTime(took.count());
    }
    fs::remove_all(dest);
}
BENCHMARK(BM_ExtractUnzip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The whole install through the New version dialog, with the UI loop watched:
// a 1 ms timer notes the longest time between two of its turns.
void BM_InstallThroughTheDialog(benchmark::State& state) {
    Setup& s = setup();
    double longest_stall_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Comes first because it sets SystemDrive and moves the working folder before the launcher
        // values are made. Being declared first, it is also destroyed last, so its folder outlives
        // the Launcher.
        marrowick::bench::BenchHome home;
        marrowick::bench::NoDialogs dialogs;
        marrowick::Launcher l;
        marrowick::platform::AlsaSound sound;
        l.dialogs = &dialogs;
        l.sound = &sound;
        l.root = new QWidget;
        l.values = marrowick::current_launcher_values();
        // Points the install at the local server. The repository name has to match the path under
        // which make_archive put the file.
        l.settings.web_base_url = s.base_url();
        l.settings.download_repository = "owner/versions";
        l.settings.ca_file = s.ca_file();
        l.screen_width = 1280;
        l.screen_height = 800;
        marrowick::verification(l.values);
        marrowick::load_images(l);
        marrowick::start_win_menu(l);
        marrowick::new_version(l);
        auto* dialog = l.root->findChild<QWidget*>("win_newversion");
        // This name becomes the version's folder, which the check after the install looks for.
        dialog->findChild<QLineEdit*>("entry_win_newversion_nameversion")->setText("Bench");
        state.ResumeTiming();

        const auto start = Clock::now();
        QEventLoop loop;
        QElapsedTimer since;
        since.start();
        qint64 stall = 0;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // The gap since the last turn is the time the loop was kept from running. The timer is
            // due every millisecond, so about 1 ms is the floor even for an idle loop.
            stall = std::max(stall, since.nsecsElapsed());
            since.restart();
            // The end of the install is noticed only on a turn of the timer, so the measured time
            // can run about one tick over.
            if (!l.install_running->load()) loop.quit();
        });
        // The timer and the stopwatch start before the click, so work done directly in the click
        // handler counts as a stall too.
        watch.start();
        dialog->findChild<QPushButton*>("button_win_newversion_continue")->click();
        loop.exec();
        // Handles what the install left queued for the UI, still inside the measured time.
        QApplication::processEvents();
        const std::chrono::duration<double> took = Clock::now() - start;
        seconds["install"].push_back(took.count());
        state.SetIterationTime(took.count());
        // Nanoseconds to milliseconds: 2,500,000 becomes 2.5. The longest stall of all the runs is
        // kept, not an average.
        longest_stall_ms = std::max(longest_stall_ms, static_cast<double>(stall) / 1e6);

        state.PauseTiming();
        // The archive holds v1.08/data.win, so finding it under Bench shows that the release was
        // unpacked and its folder renamed.
        if (!fs::exists(l.values.Launcher_version_dir / "Bench/data.win"))
            state.SkipWithError("the install did not complete");
        delete l.root;
        // Carries out pending deleteLater calls now, while the launcher and dialogs they may refer
        // to still exist.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest_stall_ms;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.archive_size()));
}
BENCHMARK(BM_InstallThroughTheDialog)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is made, which picks its platform then. No display is
    // needed this way.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The New version dialog's sound is not what is measured.
    setenv("ALSA_CONFIG_PATH", MARROWICK_SOURCE_DIR "/tests/support/asound-null.conf", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Printed before standard output is sent away, and the call to setup here is what builds the
    // archive and starts the server.
    std::printf("archive: %.1f MB\n", static_cast<double>(setup().archive_size()) / 1e6);
    marrowick::bench::run_benchmarks_quietly();

    const auto ratio = [](const char* ours, const char* theirs) {
        // A benchmark left out by a filter has no runs, so its median is 0 and no line is printed,
        // which also avoids dividing by zero. Medians of 0.30 s and 0.20 s print as 1.50x.
        const double a = median(seconds[ours]);
        const double b = median(seconds[theirs]);
        if (a > 0 && b > 0)
            std::printf("%-10s marrowick %8.1f ms, %-5s %8.1f ms: marrowick takes %.2fx the time\n",
                        ours[0] == 'd' ? "download" : "extract", a * 1e3,
                        theirs + std::string(theirs).find(' ') + 1, b * 1e3, a / b);
    };
    std::printf("\nmedians over the runs above\n");
    ratio("download marrowick", "download curl");
    ratio("extract marrowick", "extract unzip");
    // The install has no standard tool to stand beside, so only its own median is shown.
    if (!seconds["install"].empty())
        std::printf("install    %8.1f ms through the dialog\n", median(seconds["install"]) * 1e3);
    return 0;
}

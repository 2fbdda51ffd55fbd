// From launch to the main window mapped, on a real X server (Xvfb), as whole
// processes: the launcher against a Qt program that shows one empty window,
// run in turns, several rounds. Prints min/median/max and the ratio of medians;
// "in-round" is the median of each round's ratio to the floor's run in that
// round, which a drift of the machine over the rounds does not move. The same
// window with one line of text runs in the same turns: what showing any text
// costs (fontconfig's start, a font, and the accessibility bridge that a window
// with a child opens before its map), beside the floor.
//
// Each program runs twice a round: on the bare X server, and with a session
// bus of its own, as a desktop has. Without one, the first window with a child
// makes Qt's accessibility bridge ask libdbus for a bus, and libdbus forks to
// look for dbus-launch to start one; the empty window does that only after its
// map, the launcher before its main window.
//
//   startup_bench [rounds [launcher [other]]]
//
// `launcher` replaces the one built here; `other`, a second build, runs in the
// same turns, so that two builds compare on the same machine state.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts `program` with its output thrown away; it inherits our open pipes.
pid_t spawn(const std::string& program, std::vector<std::string> args,
            const std::vector<std::string>& extra_env) {
    args.insert(args.begin(), program);
    auto argv = pointers(args);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts `program` with `args`, where "FD" stands for a pipe on which the
// program writes a line once it is ready, and returns its pid and that line.
std::pair<pid_t, std::string> spawn_and_read_line(const std::string& program,
                                                  std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    for (auto& a : args)
        if (const auto at = a.find("FD"); at != std::string::npos)
            a.replace(at, 2, std::to_string(fds[1]));
    const pid_t pid = spawn(program, args, {});
    close(fds[1]);
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) throw std::runtime_error(program + " did not start");
    line.resize(line.find('\n'));
    return {pid, line};
}

// An Xvfb of our own, and a connection that hears every top-level window map.
class Screen {
  public:
    Screen() {
        std::string number;
        std::tie(server_, number) = spawn_and_read_line(
            "Xvfb", {"-displayfd", "FD", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        name_ = ":" + number;
        c_ = xcb_connect(name_.c_str(), nullptr);
        if (xcb_connection_has_error(c_)) throw std::runtime_error("cannot reach " + name_);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
    }
    ~Screen() {
        xcb_disconnect(c_);
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

    // The title of each window mapped until `last` is, with the time it mapped;
    // gives up after `limit`.
    std::map<std::string, Clock::time_point> watch_maps(const std::string& last,
                                                        Clock::duration limit) {
        std::map<std::string, Clock::time_point> seen;
        const auto deadline = Clock::now() + limit;
        while (!seen.count(last) && Clock::now() < deadline) {
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (!e) {
                pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
                poll(&p, 1, 50);
                continue;
            }
            const auto at = Clock::now();
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                seen.emplace(title(map->window), at);
            }
            std::free(e);
        }
        return seen;
    }

    // Throws away what is left from the previous run.
    void drain() {
        sync();
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
    }

  private:
    // A round trip: every event the server sent before is in by then.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    std::string title(xcb_window_t w) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        std::string t;
        if (r) {
            t.assign(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<size_t>(xcb_get_property_value_length(r)));
            std::free(r);
        }
        return t;
    }

    pid_t server_ = -1;
    std::string name_;
    xcb_connection_t* c_ = nullptr;
};

// Without a session bus, libdbus starts one through dbus-launch where that is
// installed, tied to the X display: every later run on the display would find
// it, and it would outlive the benchmark. dbus-launch records it in
// ~/.dbus/session-bus/<machine id>-<display number>; the bench's own display
// names only what its runs started, which ends here after each run.
void end_bus_started_on(const std::string& display) {
    const char* home = std::getenv("HOME");
    std::ifstream id_file("/etc/machine-id");
    std::string machine_id;
    if (!home || !std::getline(id_file, machine_id)) return;
    const std::filesystem::path record =
        std::filesystem::path(home) / ".dbus/session-bus" / (machine_id + "-" + display.substr(1));
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        constexpr char key[] = "DBUS_SESSION_BUS_PID=";
        if (line.rfind(key, 0) != 0) continue;
        const pid_t pid = std::atoi(line.c_str() + sizeof key - 1);
        if (pid > 0) kill(pid, SIGTERM);
    }
    std::error_code ec;
    std::filesystem::remove(record, ec);
}

// A session bus of our own, as a desktop session has.
class SessionBus {
  public:
    SessionBus() {
        std::tie(daemon_, address_) =
            spawn_and_read_line("dbus-daemon", {"--session", "--nofork", "--print-address=FD"});
    }
    ~SessionBus() {
        kill(daemon_, SIGTERM);
        waitpid(daemon_, nullptr, 0);
    }
    const std::string& address() const { return address_; }

  private:
    pid_t daemon_ = -1;
    std::string address_;
};

// A port on 127.0.0.1 that takes connections and never says a word.
class SilentServer {
  public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 128) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

struct Variant {
    std::string label;
    std::string program;
    std::string window;    // the title that ends the measure
    std::string settings;  // settings.json for the launcher; empty for the floor
    std::vector<std::string> env;
    std::vector<std::string> args = {};
    size_t floor = 0;  // the variant whose median the ratio divides by
};

struct Figures {
    std::map<int, double> window_ms;  // by round
    std::vector<double> splash_ms;
    int failed = 0;
};

std::vector<double> values(const std::map<int, double>& by_round) {
    std::vector<double> v;
    for (const auto& [round, ms] : by_round) v.push_back(ms);
    return v;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each round's time over the floor's in the same round, for the rounds both
// reached: the machine's drifts from round to round cancel out.
std::vector<double> in_round_ratios(const Figures& f, const Figures& floor) {
    std::vector<double> ratios;
    for (const auto& [round, ms] : f.window_ms)
        if (const auto it = floor.window_ms.find(round); it != floor.window_ms.end())
            ratios.push_back(ms / it->second);
    return ratios;
}

void print_row(const char* what, const std::vector<double>& v, double floor,
               const std::vector<double>& in_round = {}) {
    if (v.empty()) {
        std::printf("  %-54s   (no run reached it)\n", what);
        return;
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const double med = median(v);
    std::printf("  %-54s %7.1f %7.1f %7.1f", what, *lo, med, *hi);
    if (floor > 0) std::printf("   %5.2fx", med / floor);
    if (!in_round.empty()) std::printf("   %5.2fx", median(in_round));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string launcher = argc > 2 ? std::filesystem::absolute(argv[2]).string()
                                          : std::string(MARROWICK_PROGRAM_PATH);
    marrowick::bench::BenchHome home;
    Screen screen;
    SilentServer silent;
    const std::string refusing = R"({"api_base_url": "https://127.0.0.1:9"})";
    const std::string quiet =
        R"({"api_base_url": "https://127.0.0.1:)" + std::to_string(silent.port()) + "\"}";
    SessionBus bus;
    const std::vector<std::string> bare = {"DISPLAY=" + screen.name(), "QT_QPA_PLATFORM=xcb"};
    std::vector<std::string> with_bus = bare;
    with_bus.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    std::vector<Variant> variants;
    for (const auto& [where, env] :
         {std::pair{"no session bus", bare}, {"session bus", with_bus}}) {
        const size_t floor = variants.size();
        const std::string in = std::string(", ") + where;
        variants.push_back({"empty Qt window (floor)" + in, EMPTY_WINDOW_PATH, "empty", "", env});
        variants.push_back(
            {"same window, one line of text" + in, EMPTY_WINDOW_PATH, "empty", "", env, {"text"}});
        variants.push_back({"launcher, server refuses" + in, launcher, "Marrowick", refusing, env});
        variants.push_back({"launcher, server silent" + in, launcher, "Marrowick", quiet, env});
        if (argc > 3) {
            const std::string other = std::filesystem::absolute(argv[3]).string();
            variants.push_back(
                {"other build, server refuses" + in, other, "Marrowick", refusing, env});
            variants.push_back({"other build, server silent" + in, other, "Marrowick", quiet, env});
        }
        for (size_t i = floor; i < variants.size(); ++i) variants[i].floor = floor;
    }

    std::vector<Figures> figures(variants.size());
    // Round 0 warms the caches and is not counted; each round starts with
    // another variant so that none always runs first.
    for (int round = 0; round <= rounds; ++round)
        for (size_t k = 0; k < variants.size(); ++k) {
            const size_t i = (k + static_cast<size_t>(round)) % variants.size();
            const Variant& v = variants[i];
            if (!v.settings.empty()) std::ofstream(home.home() / "settings.json") << v.settings;
            screen.drain();
            const auto start = Clock::now();
            const pid_t pid = spawn(v.program, v.args, v.env);
            const auto seen = screen.watch_maps(v.window, std::chrono::seconds(15));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            end_bus_started_on(screen.name());
            if (round == 0) continue;
            const auto ms = [&](const char* title) -> std::optional<double> {
                const auto it = seen.find(title);
                if (it == seen.end()) return std::nullopt;
                return std::chrono::duration<double, std::milli>(it->second - start).count();
            };
            if (const auto w = ms(v.window.c_str()))
                figures[i].window_ms[round] = *w;
            else
                ++figures[i].failed;
            if (const auto s = ms("load")) figures[i].splash_ms.push_back(*s);
        }

    std::printf("Launch to window mapped on Xvfb %s, %d rounds, whole processes in turns (ms)\n",
                screen.name().c_str(), rounds);
    std::printf("  %-54s %7s %7s %7s   %s   %s\n", "", "min", "median", "max", "ratio", "in-round");
    for (size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        const std::vector<double> floor = values(figures[v.floor].window_ms);
        const std::string what = v.label + ": window";
        if (i == v.floor || floor.empty())
            print_row(what.c_str(), values(figures[i].window_ms), 0);
        else
            print_row(what.c_str(), values(figures[i].window_ms), median(floor),
                      in_round_ratios(figures[i], figures[v.floor]));
        if (!figures[i].splash_ms.empty()) {
            const std::string splash = v.label + ": splash";
            print_row(splash.c_str(), figures[i].splash_ms, 0);
        }
        if (figures[i].failed)
            std::printf("  %s: %d runs mapped no window within 15 s\n", v.label.c_str(),
                        figures[i].failed);
    }
    return 0;
}

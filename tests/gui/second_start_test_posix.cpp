// Second starts on Linux: a single-instance lock file that a crash left
// behind with a process id now reused by another process, and silent
// connections to the request socket, made here with the socket calls
// themselves.
#include "gui_test.h"

#include "session.h"
#include "show_request.h"
#include "single_instance.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ::testing::IsEmpty;

namespace {

using second_start_posix_test = gui_test;

// A lock file as a run writes it (its process id, mode 0600) naming `pid`.
void write_instance_lock(const fs::path& file, pid_t pid)
{
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(pid)) + 1;
    write_bytes(file, std::string(text, static_cast<size_t>(length)));
    ::chmod(file.c_str(), S_IRUSR | S_IWUSR);
}

// A connection to the program's request socket that never says anything.
int silent_connection(const std::string& socket)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return fd;
}

// True once the other end has closed `fd`.
bool closed_by_peer(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

}  // namespace

// The lock's process id belongs to a living process that is no program of
// ours (a `sleep` child, and this test's parent): with no program holding
// the store, the start goes ahead and the lock is this run's from then on.
// In the runtime folder and in HOME, where a lock survives a reboot.
TEST_F(second_start_posix_test, a_leftover_lock_naming_a_living_unrelated_process_keeps_no_start_out)
{
    pid_t sleeper = ::fork();
    if (sleeper == 0) {
        ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(sleeper, 0);
    const std::string runtime = (root / "run").string();
    fs::create_directories(runtime);
    struct where {
        const char* runtime;  // XDG_RUNTIME_DIR, or none
        fs::path folder;      // where the lock then lies
        pid_t holder;
    };
    for (const where& place : {where{runtime.c_str(), root / "run", sleeper},
                               where{nullptr, root / "home", ::getppid()}}) {
        SCOPED_TRACE(place.folder.string());
        if (place.runtime != nullptr)
            ::setenv("XDG_RUNTIME_DIR", place.runtime, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        ASSERT_EQ(::kill(place.holder, 0), 0) << "the lock's process is alive";
        const fs::path lock = place.folder / instance_lock_name().utf8_string();
        write_instance_lock(lock, place.holder);

        EXPECT_TRUE(start_program());  // no store yet: the setup window
        EXPECT_THAT(errors(), IsEmpty());
        EXPECT_NE(setup_window, nullptr);
        ASSERT_TRUE(instance_checker);
        EXPECT_FALSE(instance_checker->IsAnotherRunning());
        EXPECT_EQ(read_bytes(lock), std::to_string(::getpid()) + std::string(1, '\0')) << "the lock is this run's";
        EXPECT_TRUE(show_listener);

        release_instance_lock();
        while (!wxTopLevelWindows.empty())
            delete wxTopLevelWindows.GetFirst()->GetData();
        setup_window = nullptr;
        EXPECT_FALSE(fs::exists(lock)) << "the lock stayed after the run let go of it";
    }
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
}

// Connections that never ask hold nothing up: the program reads none of
// them while it waits, drops each after a second, and a real request
// among them is answered within the second start's patience.
TEST_F(second_start_posix_test, silent_connections_keep_no_second_start_from_being_handed_over)
{
    const std::string runtime = (root / "run").string();
    fs::create_directories(runtime);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    write_store({make_file("a.txt", "a")}, {0});
    ASSERT_TRUE(start_program());
    main_window->Close();
    settle();
    ASSERT_FALSE(main_window_alive);
    const std::string socket = runtime + "/" + instance_lock_name().utf8_string() + ".socket";

    // The silent ones and then the request come while the loop runs, as
    // they would from other programs.
    std::vector<int> silent;
    show_answer answer = show_answer::no_answer;
    std::chrono::milliseconds took{};
    std::thread asker;
    EXPECT_TRUE(run_main_loop([&] {
        for (int i = 0; i < 8; ++i)
            silent.push_back(silent_connection(socket));
        asker = std::thread([&] {
            const auto asked = std::chrono::steady_clock::now();
            answer = ask_to_show(instance_lock_name(), 2000);
            took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
            wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
        });
    }));
    asker.join();
    EXPECT_EQ(answer, show_answer::shown) << "after " << took.count() << " ms";
    EXPECT_LT(took.count(), 1000) << "the request waited for the silent ones";
    settle();
    EXPECT_TRUE(main_window_alive);

    // Each silent one is let go within a short time of its own.
    EXPECT_TRUE(run_loop_until([&] {
        for (int fd : silent)
            if (!closed_by_peer(fd))
                return false;
        return true;
    }, 3000)) << "a silent connection was kept";
    for (int fd : silent)
        ::close(fd);
}

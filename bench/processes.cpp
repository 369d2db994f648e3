/*
 * Starts other programs directly, without a shell, and reports their run time, output or peak
 * memory. Every launch goes through start, and each caller then reaps the process it got. The run
 * functions throw when the program fails, while the print functions return 1 for that and print
 * one number on success; a program that cannot be started throws in both. Memory figures are in
 * KiB.
 */
#include "processes.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<char*> c_arguments(const std::vector<std::string>& argv)
{
    // The pointers borrow the strings of argv, which must outlive the result. The closing null
    // marks the end of the list for the spawn call.
    std::vector<char*> args;
    for (const std::string& each : argv)
        args.push_back(const_cast<char*>(each.c_str()));
    args.push_back(nullptr);
    return args;
}

std::string joined(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& each : argv)
        text += (text.empty() ? "" : " ") + each;
    return text;
}

// Starts `argv` with its standard output on `out_fd` (or /dev/null when -1)
// and its standard error on /dev/null; returns the process id.
pid_t start(const std::vector<std::string>& argv, int out_fd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = c_arguments(argv);
    pid_t pid = 0;
    // The spawn call returns its error number instead of setting errno, so the message is made
    // from that value. The program is looked up on PATH.
    int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + joined(argv) + ": " + std::strerror(error));
    return pid;
}

void wait_for(pid_t pid, const std::vector<std::string>& argv)
{
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so that case waits again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed for " + joined(argv));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + joined(argv));
}

}  // namespace

double run_timed(const std::vector<std::string>& argv)
{
    auto begin = std::chrono::steady_clock::now();
    wait_for(start(argv, -1), argv);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

std::string run_for_output(const std::vector<std::string>& argv)
{
    int pipe_fds[2];
    // Close-on-exec keeps the child from inheriting both pipe ends; the copy made on its standard
    // output does not carry the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = start(argv, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got;
    // Reading ends only when no write end is open, hence the close above. It must come before the
    // wait: a child that fills the pipe would block and never exit.
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(got));
    ::close(pipe_fds[0]);
    wait_for(pid, argv);
    return output;
}

long own_peak_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

int print_peak_of_child(const std::vector<std::string>& argv)
{
    pid_t pid = start(argv, -1);
    int status = 0;
    struct rusage usage;
    // Unlike waitpid, wait4 also hands over the resource usage of this one child.
    if (::wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

namespace {

long resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

int print_peak_of_windowed(const std::string& home, const std::vector<std::string>& argv)
{
    // This process exists only to watch the program: its HOME is the one
    // the program gets.
    ::setenv("HOME", home.c_str(), 1);
    pid_t pid = start(argv, -1);
    long last = -1;
    int steady_polls = 0;
    // Polls every 0.1 seconds for at most about a minute, until 20 readings in a row repeat the
    // one before, roughly two seconds of unchanged memory.
    for (int poll = 0; poll < 600 && steady_polls < 20; ++poll) {
        ::usleep(100000);
        long now = resident_kib(pid);
        if (now < 0)
            break;  // it ended by itself
        // Readings of 5000, 5200 and 5200 give counts of 0, 0 and 1; any change starts the count
        // again.
        steady_polls = now == last ? steady_polls + 1 : 0;
        last = now;
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    struct rusage usage;
    // The wait comes first so that the child is reaped even when memory never settled. Its exit
    // status is not judged, since the signal above normally ends it.
    if (::wait4(pid, &status, 0, &usage) < 0 || steady_polls < 20)
        return 1;
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

std::string self_path()
{
    char buffer[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        throw std::runtime_error("cannot read /proc/self/exe");
    return std::string(buffer, static_cast<size_t>(length));
}

// Start-up rules of Linux alone: the single-instance lock in
// XDG_RUNTIME_DIR or HOME, held by another process made with fork(); the data
// folder moved through XDG_DATA_HOME; and the kernel's own error texts.
#include "gui_test.h"
#include "program_paths.h"
#include "session.h"
#include "show_request.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using startup_test = gui_test;

// Another process of the same user holding the store and the
// single-instance lock, as a running program does.
class other_instance {
public:
    other_instance()
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]);  // so that the parent's close ends the read below
            wxSingleInstanceChecker holder;
            const bool held = hold_store_for_this_process();
            char byte = held && holder.Create(instance_lock_name(), instance_lock_folder()) ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            (void)!::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        char byte = 0;
        (void)!::read(ready[0], &byte, 1);
        locked_ = byte == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~other_instance() { end(); }

    bool locked() const { return locked_; }
    void end()
    {
        if (pid_ <= 0)
            return;
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
        ::close(release_[0]);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool locked_ = false;
};

// Sets an environment variable for one scope.
class scoped_env {
public:
    scoped_env(const char* name, const std::string& value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~scoped_env()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    std::string old_;
};

}  // namespace

// Linux-only: the data folder is moved under a file through XDG_DATA_HOME,
// and the reason checked is the kernel's EEXIST text.
TEST_F(startup_test, setup_that_cannot_store_the_location_says_so_and_ends)
{
    write_bytes(root / "blocker", "a file where the data folder's parent should be");
    set_environment("XDG_DATA_HOME", (root / "blocker" / "data").string());
    ASSERT_TRUE(start_program());
    fs::create_directories(root / "place");
    wxTEST_DIALOG(click(setup_window->choose_button), choose_folder(root / "place"));
    settle();

    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Could not store the location of the Orlendax folder in \"" +
                                       homefolder_db.string() + "\""));
    EXPECT_THAT(errors()[0], HasSubstr("File exists"));  // the system's reason
    EXPECT_EQ(main_window, nullptr);
    EXPECT_FALSE(catalogue);
    EXPECT_TRUE(wxTopLevelWindows.empty());  // so the program ends
}

// Linux-only: reading a folder as a file gives the kernel's EISDIR text.
TEST_F(startup_test, homefolder_db_that_cannot_be_read_says_why_and_ends)
{
    fs::create_directories(homefolder_db);  // a folder in its place
    EXPECT_FALSE(start_program());
    EXPECT_EQ(setup_window, nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr(homefolder_db.string()));
    EXPECT_THAT(errors()[0], HasSubstr("Is a directory"));
    EXPECT_THAT(errors()[0], ::testing::Not(HasSubstr("elete")));
    EXPECT_TRUE(wxTopLevelWindows.empty());
}

// Linux-only: the lock is a file in XDG_RUNTIME_DIR or HOME (Windows names a
// kernel object instead).
TEST_F(startup_test, lock_lives_in_the_runtime_folder_when_there_is_one)
{
    const std::string lock_name = instance_lock_name().utf8_string();
    {
        fs::create_directories(root / "run");
        scoped_env runtime("XDG_RUNTIME_DIR", (root / "run").string());
        ASSERT_TRUE(start_program());
        EXPECT_TRUE(fs::exists(root / "run" / lock_name));
        EXPECT_FALSE(fs::exists(root / "home" / lock_name));
        instance_checker.reset();
    }
    {
        scoped_env runtime("XDG_RUNTIME_DIR", "");
        ::unsetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(start_program());
        EXPECT_TRUE(fs::exists(root / "home" / lock_name));
    }
}

// Linux-only: the other instance is a child made with fork().
TEST_F(startup_test, second_instance_of_the_same_user_is_refused)
{
    EXPECT_EQ(instance_lock_name(), "MyApp-" + wxGetUserId());
    {
        other_instance running;
        ASSERT_TRUE(running.locked());
        EXPECT_FALSE(start_program());
        ASSERT_EQ(log->errors.size(), 1u);
        EXPECT_EQ(log->errors[0].text, "Orlendax is already running");
        EXPECT_THAT(log->errors[0].function, HasSubstr("SingleInstanceCheck"));
        EXPECT_FALSE(instance_checker);
        EXPECT_TRUE(wxTopLevelWindows.empty());
        EXPECT_FALSE(fs::exists(homefolder_db));
    }
    // Once the other one has ended, the program starts.
    log->errors.clear();
    EXPECT_TRUE(start_program());
    EXPECT_NE(setup_window, nullptr);
    EXPECT_TRUE(instance_checker);
    EXPECT_THAT(errors(), IsEmpty());
}

// Linux-only: the other instance is a child made with fork().
TEST_F(startup_test, a_hidden_start_while_another_runs_ends_quietly_with_success)
{
    write_store({make_file("a.txt", "a")}, {0});
    other_instance running;
    ASSERT_TRUE(running.locked());
    EXPECT_TRUE(start_program({"--hidden"}));
    EXPECT_TRUE(wxGetApp().handed_over);
    EXPECT_THAT(errors(), IsEmpty());
    EXPECT_TRUE(wxTopLevelWindows.empty());
    EXPECT_FALSE(catalogue);
    EXPECT_FALSE(show_listener);
    ASSERT_TRUE(wxGetApp().handed_over);  // else the call below would run the main loop
    EXPECT_EQ(wxGetApp().OnRun(), 0);
}

// Linux-only: the request travels over a Unix-domain socket file beside the
// lock, whose permission bits and peer's user id are the kernel's.
TEST_F(startup_test, the_request_socket_is_the_users_alone_and_goes_with_the_program)
{
    fs::path run = root / "run";
    fs::create_directories(run);
    for (const fs::path& folder : {root, run})
        fs::permissions(folder, fs::perms(0755));  // folders others may look into
    scoped_env runtime("XDG_RUNTIME_DIR", run.string());
    write_store({make_file("a.txt", "a")}, {0});
    ASSERT_TRUE(start_program());
    const std::string socket = (run / (instance_lock_name().utf8_string() + ".socket")).string();
    struct stat made {};
    ASSERT_EQ(::lstat(socket.c_str(), &made), 0);
    EXPECT_TRUE(S_ISSOCK(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0600u);

    if (::getuid() == 0) {
        // Another user's program asks: refused by the socket's permission
        // bits, and with those opened up, by its check of who asks.
        const wxString instance = instance_lock_name();
        for (mode_t mode : {0600, 0666}) {
            SCOPED_TRACE(mode);
            ASSERT_EQ(::chmod(socket.c_str(), mode), 0);
            int answer[2];
            ASSERT_EQ(::pipe(answer), 0);
            pid_t other = ::fork();
            if (other == 0) {
                char byte = 'n';
                if (::setgid(65534) == 0 && ::setuid(65534) == 0)
                    byte = ask_running_program_to_show(instance, 1000) ? 'y' : 'n';
                else
                    byte = 'e';
                (void)!::write(answer[1], &byte, 1);
                ::_exit(0);
            }
            main_window->Close();
            settle();
            char byte = 0;
            std::thread waiter;
            EXPECT_TRUE(run_main_loop([&] {
                waiter = std::thread([&] {
                    (void)!::read(answer[0], &byte, 1);
                    ::waitpid(other, nullptr, 0);
                    wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
                });
            }));
            waiter.join();
            ::close(answer[0]);
            ::close(answer[1]);
            EXPECT_EQ(byte, 'n');
            settle();
            EXPECT_FALSE(main_window_alive) << "another user's request showed the window";
            show_program_window();  // the next round closes it again
        }
    }

    wxGetApp().OnExit();
    EXPECT_FALSE(fs::exists(socket)) << "the socket stayed after the program ended";
}

// Linux-only: the other program is a child made with fork(), started with
// its own runtime folder, so the per-user lock does not see it; it holds
// the store as a running program does.
TEST_F(startup_test, a_program_started_elsewhere_on_the_same_store_is_refused_too)
{
    write_store();
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    pid_t other = ::fork();
    if (other == 0) {
        ::close(release[1]);
        char byte = hold_store_for_this_process() ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ASSERT_EQ(byte, 'y');

    EXPECT_FALSE(start_program());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "Orlendax is already running");
    EXPECT_FALSE(catalogue);
    EXPECT_TRUE(wxTopLevelWindows.empty());

    // Once the other has ended, this one starts.
    ::close(release[1]);
    ::waitpid(other, nullptr, 0);
    log->errors.clear();
    EXPECT_TRUE(start_program());
    EXPECT_TRUE(catalogue);
    EXPECT_THAT(errors(), IsEmpty());
    ::close(release[0]);
    ::close(ready[0]);
    ::close(ready[1]);
}

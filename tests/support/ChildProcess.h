#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A child program for tests, started with posix_spawn. Tests use it rather than
// QProcess: QProcess starts children with a vfork-style clone that the
// ThreadSanitizer runtime takes for a fork, after which it stops analysing the
// test process and refuses to start threads in it.
class ChildProcess {
public:
    static inline const std::string kInherit = "-";

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Killed and reaped if still running.
    ~ChildProcess()
    {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            waitForFinished(std::chrono::seconds(10));
        }
    }

    // program is looked up in PATH when it has no slash. Standard output and
    // error go to the given files (truncated), or to /dev/null when empty;
    // kInherit keeps the test's own stream.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outPath = {}, const std::string& errPath = {})
    {
        if (pid_ > 0)
            return false;
        std::vector<std::string> all{program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string out = outPath.empty() ? "/dev/null" : outPath;
        const std::string err = errPath.empty() ? "/dev/null" : errPath;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (outPath != kInherit)
            ::posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errPath != kInherit)
            ::posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        pid_ = pid;
        finished_ = false;
        return true;
    }

    pid_t processId() const { return pid_; }

    bool isRunning()
    {
        reap(WNOHANG);
        return pid_ > 0 && !finished_;
    }

    // False when the child still runs after timeout (or was never started).
    bool waitForFinished(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0 && !finished_) {
            if (reap(WNOHANG))
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return pid_ > 0 && finished_;
    }

    void kill()
    {
        if (pid_ > 0 && !finished_)
            ::kill(pid_, SIGKILL);
    }

    bool exitedNormally() const { return finished_ && WIFEXITED(status_); }
    bool killedBySignal() const { return finished_ && WIFSIGNALED(status_); }
    int exitCode() const { return exitedNormally() ? WEXITSTATUS(status_) : -1; }

private:
    bool reap(int flags)
    {
        if (pid_ <= 0 || finished_)
            return finished_;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, flags);
        if (r == pid_) {
            status_ = status;
            finished_ = true;
        }
        return finished_;
    }

    pid_t pid_ = -1;
    bool finished_ = false;
    int status_ = 0;
};

// Copies the program at `path` into `dir` under `name`, executable, so that a
// child can run under any process name. Empty on failure.
inline std::string copyOfProgram(const std::string& path, const std::string& dir, const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = fs::path(dir) / name;
    fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return {};
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::replace, ec);
    return ec ? std::string() : target.string();
}

// Runs `program` with one argument, its errors shown in the test's output, and
// expects exit status 0. The 20 s are only a hang detector.
inline ::testing::AssertionResult exitsCleanly(const std::string& program, const std::string& argument)
{
    ChildProcess child;
    if (!child.start(program, {argument}, {}, ChildProcess::kInherit))
        return ::testing::AssertionFailure() << "could not start " << program;
    if (!child.waitForFinished(std::chrono::seconds(20)))
        return ::testing::AssertionFailure() << "child did not exit: " << argument;
    if (child.exitCode() != 0)
        return ::testing::AssertionFailure() << "child " << argument << " ended with status " << child.exitCode()
                                             << (child.killedBySignal() ? " (signal)" : "");
    return ::testing::AssertionSuccess();
}

// A test-name suffix for a scenario argument such as "dropped-at-exit".
inline std::string scenarioTestName(const ::testing::TestParamInfo<const char*>& info)
{
    std::string name = info.param;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

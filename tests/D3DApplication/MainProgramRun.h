// The shipped main program run as a user runs it without a display: in a
// working folder of its own, with private HOME and XDG folders, its output
// and errors kept in files, and every process it leaves behind (the program
// itself, the copy a crash starts) ended with the run.
#pragma once

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "TestPaths.h"

extern char** environ;

namespace MainProgram {

namespace fs = std::filesystem;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

inline const std::string kProgram = std::string(BC_BINARY_DIR) + "/app/brindlecourt";

struct HeadlessRun
{
    TempDir temp;
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv home{"HOME", temp.Path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (temp.Path() / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (temp.Path() / "state").string()};
    ScopedEnv cache{"XDG_CACHE_HOME", (temp.Path() / "cache").string()};
    ScopedEnv data{"XDG_DATA_HOME", (temp.Path() / "data").string()};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (temp.Path() / "runtime").string()};
    fs::path previous = fs::current_path();
    std::vector<pid_t> started;

    HeadlessRun()
    {
        fs::create_directories(temp.Path() / "runtime");
        fs::permissions(temp.Path() / "runtime", fs::perms::owner_all);
        fs::current_path(temp.Path());
    }
    ~HeadlessRun()
    {
        for (pid_t pid : started)
            if (::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        EndLeftovers();
        fs::current_path(previous);
    }

    fs::path StateFolder() const { return temp.Path() / "state" / "tessaly"; }
    std::string Log(const char* name = "Brindlecourt.log") const { return TempDir::Read(StateFolder() / name); }
    std::string Errors() const { return TempDir::Read(temp.Path() / "stderr.txt"); }

    // Starts the program; its standard output and error go to files of the run.
    pid_t Start(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return StartCommand(argv);
    }

    // Starts argv (argv[0] a path), the same way.
    pid_t StartCommand(std::vector<std::string> argv)
    {
        std::vector<char*> raw;
        for (std::string& argument : argv)
            raw.push_back(argument.data());
        raw.push_back(nullptr);
        const std::string out = (temp.Path() / "stdout.txt").string();
        const std::string err = (temp.Path() / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid > 0)
            started.push_back(pid);
        return pid;
    }

    // The wait status of a started program, or nullopt when it did not end in
    // time (it is then killed).
    std::optional<int> Wait(pid_t pid, std::chrono::milliseconds limit = std::chrono::minutes(2))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(started, pid);
                return status;
            }
            if (std::chrono::steady_clock::now() >= end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Runs to the end: the exit code, or -1 when it did not end normally.
    int Run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunCommand(argv);
    }

    int RunCommand(const std::vector<std::string>& argv)
    {
        const pid_t pid = StartCommand(argv);
        if (pid <= 0)
            return -1;
        const std::optional<int> status = Wait(pid);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    // Waits until the file holds text (or the limit passes); true when it does.
    static bool WaitForText(const fs::path& file, const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (TempDir::Read(file).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Processes that run with this run's state folder: the ones the program
    // started detached (a crash's restart) are found by it.
    std::vector<pid_t> Leftovers() const
    {
        const std::string entry = "XDG_STATE_HOME=" + (temp.Path() / "state").string();
        std::vector<pid_t> found;
        std::error_code error;
        for (const auto& process : fs::directory_iterator("/proc", error)) {
            const std::string name = process.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (pid == ::getpid())
                continue;
            std::ifstream in(process.path() / "environ", std::ios::binary);
            std::string variable;
            while (std::getline(in, variable, '\0'))
                if (variable == entry) {
                    found.push_back(pid);
                    break;
                }
        }
        return found;
    }

    // Gives leftovers a moment to end by themselves, then ends them.
    void EndLeftovers(std::chrono::milliseconds grace = std::chrono::seconds(10)) const
    {
        const auto end = std::chrono::steady_clock::now() + grace;
        while (!Leftovers().empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (pid_t pid : Leftovers())
            ::kill(pid, SIGKILL);
    }
};

} // namespace MainProgram

// The crash handler in child processes that really crash: the record it
// writes, and the once-a-day restart rule under a fixed clock.
#include "Platform/CrashHandler.h"

#include "support/TempDir.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <pthread.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

namespace crash_handler_test {

using TestSupport::TempDir;

namespace {

constexpr long long kNoon = 20000LL * 86400 + 12 * 3600;  // a day in 2024, noon UTC
long long s_FakeNow = kNoon;
// A page that may not be touched: writing it faults.
void* const s_Forbidden = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

long long FakeClock()
{
    return s_FakeNow;
}

struct CrashRun
{
    int signal = 0;  // the signal that ended the child, 0 when it exited
    std::filesystem::path record;
};

// Forks a child that installs the handler with these settings and dies of
// sig; returns how it ended and the newest record afterwards.
CrashRun CrashChild(const Platform::CrashHandlerSettings& settings, long long now, int sig,
                    bool (*install)(const Platform::CrashHandlerSettings&) = Platform::InstallCrashHandler)
{
    s_FakeNow = now;
    const pid_t child = fork();
    if (child == 0) {
        setenv("TZ", "UTC0", 1);
        tzset();
        Platform::SetCrashClockForTesting(FakeClock);
        if (!install(settings))
            _exit(3);
        if (sig == SIGSEGV) {
            // A real fault, at an address of our choosing.
            *static_cast<volatile int*>(s_Forbidden) = 1;
        }
        raise(sig);
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CrashRun run;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.record = Platform::FindNewestCrashRecord(settings.recordFolder);
    return run;
}

// Waits for child to end; a child that still lives after limitMs (half a
// minute unless told) is stuck and killed, which the caller sees as SIGKILL.
int WaitForEnd(pid_t child, int limitMs = 30000)
{
    int status = 0;
    for (int i = 0; i < limitMs / 10; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return SIGKILL;
}

// The crash records in folder whose last line was written.
struct RecordCount
{
    int all = 0;
    int whole = 0;
};

RecordCount CountRecords(const std::filesystem::path& folder)
{
    RecordCount count;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind("crash-", 0) != 0)
            continue;
        ++count.all;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t last = text.rfind("\nrestart: ");
        count.whole += last != std::string::npos && text.find('\n', last + 1) == text.size() - 1 ? 1 : 0;
    }
    return count;
}

// A mapping of an empty file: touching it is a bus error.
void* s_BeyondTheFile = nullptr;

long long ClockThatFaults()
{
    *static_cast<volatile int*>(s_Forbidden) = 1;
    return kNoon;
}

long long ClockThatBusErrs()
{
    *static_cast<volatile int*>(s_BeyondTheFile) = 1;
    return kNoon;
}

long long ClockThatAborts()
{
    abort();
}

// Set once the handler reads the clock below, which then never returns.
std::atomic<bool> s_HandlingHangs{false};

long long ClockThatHangs()
{
    s_HandlingHangs = true;
    for (;;)
        pause();
}

// Recurses until the stack runs out.
int Deep(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth < 0)
        return 0;
    return Deep(depth + 1) + frame[0];
}

Platform::CrashHandlerSettings Settings(const TempDir& temp)
{
    Platform::CrashHandlerSettings settings;
    settings.recordFolder = temp.Path() / "state";
    settings.restartProgram = "/bin/true";
    settings.restartArguments = {"/SHOWEXCEPTION"};
    settings.logFileName = "/var/log/run.log";
    return settings;
}

// Settings that record into temp and start nothing after a crash.
Platform::CrashHandlerSettings SettingsWithoutRestart(const TempDir& temp)
{
    auto settings = Settings(temp);
    settings.restartProgram.clear();
    return settings;
}

// Forks a child that installs the handler with these settings and runs
// crash, which is to end it by a signal: the child exits 3 where the handler
// could not be installed and 4 where crash returned. The child's id, or -1.
pid_t ForkCrashingChild(const Platform::CrashHandlerSettings& settings, const std::function<void()>& crash)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!Platform::InstallCrashHandler(settings))
            _exit(3);
        crash();
        _exit(4);
    }
    return child;
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the dump's stack section and each line's word count.
std::vector<int> StackLineWords(const std::string& dump)
{
    std::vector<int> words;
    const std::size_t start = dump.find("Stack:\n");
    const std::size_t end = dump.find("Registers: \n");
    if (start == std::string::npos || end == std::string::npos)
        return words;
    std::istringstream lines(dump.substr(start + 7, end - start - 7));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream items(line);
        std::string item;
        int n = 0;
        while (items >> item)
            n += item.size() == 18 && item.rfind("0x", 0) == 0 ? 1 : 0;
        words.push_back(n);
    }
    return words;
}

// Everything the pipe holds until its writing ends are all closed.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return text;
        text.append(buffer, std::size_t(got));
    }
}

// Takes away root's power to write where the permissions forbid it, so that
// a read-only folder is one for root too. True once the calling process
// cannot write into folder.
bool LoseTheRightToWrite(const std::filesystem::path& folder)
{
    if (chmod(folder.c_str(), 0500) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) == 0) {
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (syscall(SYS_capset, &header, data) != 0)
            return false;
    }
    return faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0;
}

// Every byte written to a regular file fails ("File too large"), as the
// full-disk support of the tests does it.
bool FillTheDisk()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    rlimit limit{};
    if (sigaction(SIGXFSZ, &ignore, nullptr) != 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = 0;
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace

TEST(CrashHandler, RecordsTheSignalTheAddressTheLogAndABacktracePrivately)
{
    TempDir temp;
    const CrashRun run = CrashChild(Settings(temp), kNoon, SIGSEGV);
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_FALSE(run.record.empty());
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "signal"), "11 SIGSEGV");
    char address[32];
    std::snprintf(address, sizeof(address), "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(s_Forbidden)));
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "address"), address);
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "log"), "/var/log/run.log");
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "time"), std::to_string(kNoon));
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), "started");
    EXPECT_EQ(run.record.filename().string().rfind("crash-" + std::to_string(kNoon) + "-", 0), 0u);
    struct stat info{};
    ASSERT_EQ(lstat(run.record.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream in(run.record);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("backtrace:\n"), std::string::npos);
    EXPECT_NE(text.find("memory map:\n"), std::string::npos);
    // The registers and the top of the stack at the fault.
    EXPECT_NE(text.find("registers:\nException Address: <"), std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(text.find("RIP: " + Platform::ReadCrashRecordField(run.record, "pc") + "\t"), std::string::npos);
    EXPECT_EQ(StackLineWords(text).size(), 40u);
#endif
}

#if defined(__x86_64__)
TEST(CrashHandler, RegisterDumpStopsWhereTheStackStops)
{
    // Three readable words, then a page that may not be read.
    const long page = sysconf(_SC_PAGESIZE);
    auto* base = static_cast<char*>(mmap(nullptr, std::size_t(2 * page), PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(mprotect(base + page, std::size_t(page), PROT_NONE), 0);
    auto* top = reinterpret_cast<unsigned long long*>(base + page) - 3;
    top[0] = 0x1111222233334444ull;
    top[1] = 0xAull;
    top[2] = 0xFFFFFFFFFFFFFFFFull;

    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RIP] = 0x401234;
    context.uc_mcontext.gregs[REG_RSP] = greg_t(reinterpret_cast<std::uintptr_t>(top));
    context.uc_mcontext.gregs[REG_RAX] = 0x2a;
    context.uc_mcontext.gregs[REG_R15] = 0xbeef;
    context.uc_mcontext.gregs[REG_CSGSFS] = 0x002b0033;
    context.uc_mcontext.gregs[REG_EFL] = 0x10246;
    TempDir temp;
    const std::filesystem::path out = temp.Path() / "dump.txt";
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    Platform::WriteRegisterDump(fd, SIGSEGV, nullptr, &context);
    close(fd);
    munmap(base, std::size_t(2 * page));

    const std::string dump = ReadText(out);
    EXPECT_EQ(dump.rfind("Exception Address: <0x401234>\nException Code: b\nStack:\n"
                         "0x1111222233334444 0x000000000000000a 0xffffffffffffffff \nRegisters: \n",
                         0),
              0u)
        << dump;
    EXPECT_NE(dump.find("RAX: 0x2a\tRBX: 0x0\t"), std::string::npos) << dump;
    EXPECT_NE(dump.find("RIP: 0x401234\t"), std::string::npos) << dump;
    EXPECT_NE(dump.find("R15: 0xbeef\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SegCS: 0x33\tFlags: 0x10246\n"), std::string::npos) << dump;
}
#endif

TEST(CrashHandler, TheRegisterDumpingFilterAppendsToTheLogAndStillRecords)
{
    TempDir temp;
    auto settings = Settings(temp);
    settings.logFileName = (temp.Path() / "run.log").string();
    {
        std::ofstream log(settings.logFileName);
        log << "12:00:00:0000 - frame 7\n";
    }
    const CrashRun run = CrashChild(settings, kNoon, SIGSEGV, Platform::InstallLogExceptionFilter);
    EXPECT_EQ(run.signal, SIGSEGV);
    ASSERT_FALSE(run.record.empty());
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), "started");

    const std::string log = ReadText(settings.logFileName);
    EXPECT_EQ(log.rfind("12:00:00:0000 - frame 7\nException Address: <", 0), 0u) << log;
    EXPECT_NE(log.find("Exception Code: b\n"), std::string::npos);
#if defined(__x86_64__)
    // The faulting instruction, as the record names it too; a main thread's
    // stack is deep enough for every one of the forty lines.
    const std::string pc = Platform::ReadCrashRecordField(run.record, "pc");
    EXPECT_NE(log.find("Exception Address: <" + pc + ">\n"), std::string::npos) << log;
    EXPECT_NE(log.find("RIP: " + pc + "\t"), std::string::npos);
    EXPECT_EQ(StackLineWords(log), std::vector<int>(40, 10));
#endif
}

TEST(CrashHandler, RestartsAtMostOnceADay)
{
    TempDir temp;
    const auto settings = Settings(temp);
    struct Step
    {
        long long now;
        int sig;
        const char* restart;
    };
    const Step steps[] = {
        {kNoon, SIGSEGV, "started"},
        {kNoon + 600, SIGABRT, "skipped, restarted today already"},
        {kNoon + 11 * 3600, SIGFPE, "skipped, restarted today already"},
        {kNoon + 86400, SIGBUS, "started"},
    };
    for (const Step& step : steps) {
        const CrashRun run = CrashChild(settings, step.now, step.sig);
        EXPECT_EQ(run.signal, step.sig);
        ASSERT_FALSE(run.record.empty());
        EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), step.restart) << step.now;
    }
}

TEST(CrashHandler, ThreadsCrashingTogetherLeaveOneWholeRecord)
{
    constexpr int kThreads = 8;
    constexpr int kRuns = 20;
    for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
        TempDir temp;
        const auto settings = SettingsWithoutRestart(temp);
        const pid_t child = ForkCrashingChild(settings, [] {
            // Released together, every thread faults at once.
            static pthread_barrier_t start;
            pthread_barrier_init(&start, nullptr, kThreads);
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([] {
                    pthread_barrier_wait(&start);
                    *static_cast<volatile int*>(s_Forbidden) = 1;
                });
            for (std::thread& thread : threads)
                thread.join();
        });
        ASSERT_GT(child, 0);
        EXPECT_EQ(WaitForEnd(child), SIGSEGV) << "run " << runIndex;
        const RecordCount count = CountRecords(settings.recordFolder);
        EXPECT_EQ(count.all, 1) << "run " << runIndex;
        ASSERT_EQ(count.whole, 1) << "run " << runIndex;
    }
}

TEST(CrashHandler, AThreadPreparedForCrashesHasItsStackOverflowRecorded)
{
    TempDir temp;
    const auto settings = SettingsWithoutRestart(temp);
    const pid_t child = ForkCrashingChild(settings, [] {
        std::thread thread([] {
            Platform::PrepareThreadForCrashes();
            Deep(1);
        });
        thread.join();
    });
    ASSERT_GT(child, 0);
    EXPECT_EQ(WaitForEnd(child), SIGSEGV);
    const RecordCount count = CountRecords(settings.recordFolder);
    EXPECT_EQ(count.all, 1);
    EXPECT_EQ(count.whole, 1);
}

TEST(CrashHandler, ACrashWhileRecordingEndsTheProcessByThatCrash)
{
    // The record's clock is read during the handling; here it crashes.
    TempDir temp;
    const auto empty = temp.Write("empty", "");
    const int fd = open(empty.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    s_BeyondTheFile = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(s_BeyondTheFile, MAP_FAILED);
    struct Case
    {
        long long (*clock)();
        int ends;
    };
    const Case cases[] = {
        {ClockThatFaults, SIGSEGV},
        {ClockThatBusErrs, SIGBUS},
        {ClockThatAborts, SIGABRT},
    };
    for (const Case& c : cases) {
        const auto settings = SettingsWithoutRestart(temp);
        const pid_t child = ForkCrashingChild(settings, [&] {
            Platform::SetCrashClockForTesting(c.clock);
            *static_cast<volatile int*>(s_Forbidden) = 1;
        });
        ASSERT_GT(child, 0);
        EXPECT_EQ(WaitForEnd(child), c.ends);
    }
    munmap(s_BeyondTheFile, 4096);
}

TEST(CrashHandler, ACrashWhileAnotherThreadCrashesInsideALoadingLibraryEndsTheProcess)
{
    // One thread loads a library whose constructor crashes, holding the
    // loader's lock, which the symbols of the backtrace need. Either the main
    // thread crashes first, while the other sits in the constructor, or the
    // constructor does and the main thread follows once the record is begun.
    struct Case
    {
        const char* name;
        bool constructorFirst;
    };
    const Case cases[] = {{"main thread first", false}, {"constructor first", true}};
    constexpr int kRuns = 10;
    for (const Case& c : cases) {
        for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
            TempDir temp;
            const auto settings = SettingsWithoutRestart(temp);
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            const auto started = std::chrono::steady_clock::now();
            const pid_t child = ForkCrashingChild(settings, [&] {
                setenv("BC_CTOR_READY_FD", std::to_string(ready[1]).c_str(), 1);
                setenv("BC_CTOR_CRASH_WHEN", c.constructorFirst ? "now" : settings.recordFolder.c_str(), 1);
                std::thread loader([] { dlopen(BC_CRASH_IN_CONSTRUCTOR_LIB, RTLD_NOW); });
                char byte = 0;
                if (read(ready[0], &byte, 1) != 1)
                    _exit(5);
                while (c.constructorFirst && Platform::FindNewestCrashRecord(settings.recordFolder).empty())
                    usleep(1000);
                *static_cast<volatile int*>(s_Forbidden) = 1;
            });
            close(ready[0]);
            close(ready[1]);
            ASSERT_GT(child, 0);
            ASSERT_EQ(WaitForEnd(child, 15000), SIGSEGV) << c.name << ", run " << runIndex;
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.name;
            const RecordCount count = CountRecords(settings.recordFolder);
            EXPECT_EQ(count.all, 1) << c.name << ", run " << runIndex;
            ASSERT_EQ(count.whole, 1) << c.name << ", run " << runIndex;
            // The raw frames and the map that places them come whether or not
            // the symbols do.
            const std::string text = ReadText(Platform::FindNewestCrashRecord(settings.recordFolder));
            EXPECT_NE(text.find("\nmemory map:\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\nframes:\n#0 0x"), std::string::npos) << text;
            EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos) << text;
            if (!c.constructorFirst) {
                EXPECT_NE(text.find("\nsymbols: cut short after 2000 ms"), std::string::npos) << text;
            }
        }
    }
}

TEST(CrashHandler, AThreadWaitingForAHandlingThatHangsEndsTheProcessByItsOwnSignal)
{
    // The main thread's handling hangs for good (its clock never answers);
    // another thread crashes meanwhile.
    struct Case
    {
        int sig;
        void (*crash)();
    };
    const Case cases[] = {
        {SIGABRT, [] { abort(); }},
        {SIGBUS, [] { raise(SIGBUS); }},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const pid_t child = ForkCrashingChild(SettingsWithoutRestart(temp), [&] {
            Platform::SetCrashClockForTesting(ClockThatHangs);
            std::thread other([crash = c.crash] {
                while (!s_HandlingHangs)
                    usleep(1000);
                crash();
            });
            *static_cast<volatile int*>(s_Forbidden) = 1;
            // Never reached; were it, the joinable thread's end must not
            // abort the child, a signal one case waits for.
            _exit(4);
        });
        ASSERT_GT(child, 0);
        EXPECT_EQ(WaitForEnd(child, 15000), c.sig);
    }
}

TEST(CrashHandler, AFifoInPlaceOfTheRestartDayHoldsNothingUp)
{
    // Opening a FIFO waits for its other end, which never comes.
    TempDir temp;
    const auto settings = Settings(temp);
    ASSERT_TRUE(std::filesystem::create_directories(settings.recordFolder));
    ASSERT_EQ(chmod(settings.recordFolder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((settings.recordFolder / "restart-day").c_str(), 0600), 0);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ForkCrashingChild(settings, [] { *static_cast<volatile int*>(s_Forbidden) = 1; });
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForEnd(child, 15000), SIGSEGV);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const RecordCount count = CountRecords(settings.recordFolder);
    EXPECT_EQ(count.all, 1);
    EXPECT_EQ(count.whole, 1);
    // Without a day that can be kept, a restart could crash and restart again and again.
    EXPECT_EQ(Platform::ReadCrashRecordField(Platform::FindNewestCrashRecord(settings.recordFolder), "restart"),
              "skipped, the restart day cannot be kept");
}

TEST(CrashHandler, ACrashWhoseRecordCannotBeWrittenIsToldOnStderr)
{
    struct Case
    {
        const char* name;
        bool (*spoil)(const std::filesystem::path& folder);
        // The line's end after the signal, given the folder and the record.
        std::string (*expected)(const std::filesystem::path& folder, const std::filesystem::path& record);
        bool recordLeft;
    };
    const Case cases[] = {
        {"read-only folder", LoseTheRightToWrite,
         [](const std::filesystem::path& folder, const std::filesystem::path&) {
             return "no crash record could be made in " + folder.string() + ": error 13 (EACCES)\n";
         },
         false},
        {"full disk", [](const std::filesystem::path&) { return FillTheDisk(); },
         [](const std::filesystem::path&, const std::filesystem::path& record) {
             return "the crash record could not be written whole: " + record.string() + ": error 27 (EFBIG)\n";
         },
         true},
    };
    for (const Case& c : cases) {
        TempDir temp;
        const auto settings = SettingsWithoutRestart(temp);
        int errors[2];
        ASSERT_EQ(pipe(errors), 0);
        const pid_t child = ForkCrashingChild(settings, [&] {
            dup2(errors[1], STDERR_FILENO);
            close(errors[0]);
            close(errors[1]);
            if (!c.spoil(settings.recordFolder))
                _exit(6);
            *static_cast<volatile int*>(s_Forbidden) = 1;
        });
        close(errors[1]);
        ASSERT_GT(child, 0);
        const int ended = WaitForEnd(child, 15000);
        const std::string said = ReadAll(errors[0]);
        close(errors[0]);
        ASSERT_EQ(ended, SIGSEGV) << c.name << ": " << said;
        chmod(settings.recordFolder.c_str(), 0700);
        const std::filesystem::path record = Platform::FindNewestCrashRecord(settings.recordFolder);
        EXPECT_EQ(!record.empty(), c.recordLeft) << c.name;
        if (c.recordLeft) {
            EXPECT_EQ(std::filesystem::file_size(record), 0u) << c.name;
        }
        EXPECT_EQ(said, std::string(program_invocation_short_name) + ": crashed by signal 11 (SIGSEGV); " +
                            c.expected(settings.recordFolder, record))
            << c.name;
    }
}

TEST(CrashHandler, NoRestartOnADayAReportWasSent)
{
    TempDir temp;
    auto settings = Settings(temp);
    settings.reportSentDay = Platform::LocalDayNumber(kNoon, 0);
    CrashRun run = CrashChild(settings, kNoon, SIGILL);
    EXPECT_EQ(run.signal, SIGILL);
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), "skipped, a report was sent today");
    // The restart day was not used up by it.
    run = CrashChild(Settings(temp), kNoon + 60, SIGSEGV);
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), "started");
}

TEST(CrashHandler, RestartOffWithoutAProgram)
{
    TempDir temp;
    const CrashRun run = CrashChild(SettingsWithoutRestart(temp), kNoon, SIGSEGV);
    EXPECT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), "off");
}

TEST(CrashHandler, NewestRecordIgnoresLinksAndFilesOthersMayRead)
{
    TempDir temp;
    const auto folder = temp.Path();
    const auto ours = temp.Write("crash-1-1.txt", "log: /a\n");
    chmod(ours.c_str(), 0600);
    const auto open = temp.Write("crash-2-1.txt", "log: /b\n");
    chmod(open.c_str(), 0644);
    const auto target = temp.Write("elsewhere.txt", "log: /c\n");
    chmod(target.c_str(), 0600);
    std::filesystem::create_symlink(target, folder / "crash-3-1.txt");
    temp.Write("other.txt", "");
    EXPECT_EQ(Platform::FindNewestCrashRecord(folder), ours);
    EXPECT_EQ(Platform::ReadCrashRecordField(ours, "log"), "/a");
    EXPECT_EQ(Platform::FindNewestCrashRecord(folder / "missing"), std::filesystem::path());
}

TEST(CrashHandler, OnlyTheNewestRecordsAreKept)
{
    TempDir temp;
    std::vector<std::filesystem::path> records;
    for (int i = 0; i < 5; ++i) {
        const auto path = temp.Write("crash-" + std::to_string(100 + i) + "-1.txt", "x");
        chmod(path.c_str(), 0600);
        // Distinct, increasing times, whatever the file system's resolution.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type(std::chrono::seconds(1000 + i)));
        records.push_back(path);
    }
    const auto foreign = temp.Write("crash-1-1.txt", "x");
    chmod(foreign.c_str(), 0644);
    Platform::PruneCrashRecords(temp.Path(), 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::filesystem::exists(records[i]), i >= 3) << i;
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_EQ(Platform::FindNewestCrashRecord(temp.Path()), records[4]);
}

TEST(CrashHandler, DayNumbers)
{
    EXPECT_EQ(Platform::DayNumberFromDate(1970, 1, 1), 0);
    EXPECT_EQ(Platform::DayNumberFromDate(2000, 3, 1), 11017);
    EXPECT_EQ(Platform::DayNumberFromDate(2024, 2, 29) + 1, Platform::DayNumberFromDate(2024, 3, 1));
    EXPECT_EQ(Platform::LocalDayNumber(86399, 0), 0);
    EXPECT_EQ(Platform::LocalDayNumber(86399, 1), 1);
    EXPECT_EQ(Platform::LocalDayNumber(0, -1), -1);
}

TEST(CrashHandler, TheRestartedProgramInheritsNoDescriptors)
{
    // The restart program lists its descriptors into a file given as argument.
    TempDir temp;
    const auto script = temp.Write("list-fds", "#!/bin/sh\nls /proc/$$/fd > \"$1\"\n");
    chmod(script.c_str(), 0700);
    auto settings = Settings(temp);
    settings.restartProgram = script.string();
    settings.restartArguments = {(temp.Path() / "fds").string()};
    // A descriptor without close-on-exec, like a lock file's, at a number the
    // shell does not use itself.
    const int opened = open(script.c_str(), O_RDONLY);
    const int held = fcntl(opened, F_DUPFD, 200);
    close(opened);
    ASSERT_GE(held, 200);
    const CrashRun run = CrashChild(settings, kNoon, SIGSEGV);
    close(held);
    ASSERT_EQ(Platform::ReadCrashRecordField(run.record, "restart"), "started");
    // The restarted program runs on its own; wait for its answer.
    std::string listing;
    for (int i = 0; i < 2000 && listing.find('\n') == std::string::npos; ++i) {
        usleep(5000);
        std::ifstream in(temp.Path() / "fds");
        listing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing.find("\n" + std::to_string(held) + "\n"), std::string::npos) << listing;
}

} // namespace crash_handler_test

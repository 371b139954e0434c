// SIGTERM while the shipped program is still loading its scene ends it soon
// and cleanly (a normal exit, no crash and no restart left behind); while it
// runs it goes by its own name.
#include "MainProgramRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace main_program_signal_test {

namespace {

using MainProgram::HeadlessRun;

TEST(MainProgramSignal, TermDuringLoadingEndsTheProgramCleanly)
{
    HeadlessRun run;
    const pid_t pid = run.Start({"/TESTINGMODE=2,4,1"});
    ASSERT_GT(pid, 0);
    // "Loading index:" comes only once the scene is in, just before the first
    // frame: a signal sent then may find loading over, so it goes as the scene starts.
    ASSERT_TRUE(HeadlessRun::WaitForText(run.StateFolder() / "Brindlecourt.log", "Loading scene...")) << run.Log();
    ASSERT_EQ(run.Log().find("Total video memory used"), std::string::npos) << "loading was over already";
    // It may have started itself once more on the way (for its heap's
    // pages); it still goes by its own name, as ps and pkill show it.
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "brindlecourt");

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const std::optional<int> status = run.Wait(pid, std::chrono::seconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(status.has_value()) << "still running 20 s after SIGTERM\n" << run.Log();
    std::printf("ended %.3f s after SIGTERM during loading\n", seconds);
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << run.Errors();
    EXPECT_EQ(run.Log().find("Total video memory used"), std::string::npos) << "it went on to draw";
    EXPECT_TRUE(run.Leftovers().empty());
}

} // namespace

} // namespace main_program_signal_test

/*
 * Tests the wait for units to become active, the reading of unit names from settings, and the
 * checker that runs systemctl. The wait is mostly driven by a fake checker and a fake clock, so
 * ten minutes pass instantly and pauses can be counted exactly. The systemctl checker runs against
 * small shell scripts, whose recorded arguments show what was really asked.
 */
#include "platform/dependency_wait.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "platform/memory_settings_store.h"
#include "temp_folder.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A clock that moves only when the wait pauses.
struct FakeTime {
    Clock::time_point now{};
    int pauses = 0;
    // The callbacks capture this, so the FakeTime must outlive the options and must not be moved
    // while they are in use. Pausing advances the clock by exactly the time requested, and
    // returning true lets the wait go on.
    DependencyWaitOptions options() {
        DependencyWaitOptions o;
        o.now = [this] { return now; };
        o.pause = [this](std::chrono::milliseconds d) {
            now += d;
            ++pauses;
            return true;
        };
        return o;
    }
};

// With nothing to wait for, the result is met at once, before any pause.
TEST(DependencyWaitTest, EmptyListIsMetWithoutAQuestion) {
    FakeUnitChecker checker;
    FakeTime time;
    const auto r = waitForDependencies({}, checker, time.options());
    EXPECT_TRUE(r.met);
    EXPECT_EQ(time.pauses, 0);
}

TEST(DependencyWaitTest, WaitsUntilAllAreActiveInOnePass) {
    FakeUnitChecker checker;
    checker.setUnit("firebird3.0", 0);
    // The number is how many checks fail before the unit turns active. With 3, the passes at 0, 1
    // and 2 s fail and the one at 3 s succeeds: 3 pauses, 4 passes.
    checker.setUnit("remote-fs.target", 3);
    FakeTime time;
    const auto r =
        waitForDependencies({"firebird3.0", "remote-fs.target"}, checker, time.options());
    EXPECT_TRUE(r.met);
    EXPECT_FALSE(r.abandoned);
    EXPECT_TRUE(r.inactiveUnits.empty());
    EXPECT_EQ(time.pauses, 3);
    EXPECT_EQ(time.now - Clock::time_point{}, 3s);
    // A unit seen active is asked about again in later passes, because all must be active in the
    // same pass.
    EXPECT_EQ(checker.checks("firebird3.0"), 4);  // every unit, every pass
}

TEST(DependencyWaitTest, GivesUpAfterTenMinutesPollingEverySecond) {
    FakeUnitChecker checker;
    checker.setUnit("up", 0);
    checker.setUnit("down", FakeUnitChecker::kNever);
    FakeTime time;
    // "unknown" was never given to the checker and counts as inactive. The result keeps the order
    // of the request and leaves out "up".
    const auto r = waitForDependencies({"down", "up", "unknown"}, checker, time.options());
    EXPECT_FALSE(r.met);
    EXPECT_FALSE(r.abandoned);
    EXPECT_EQ(r.inactiveUnits, (std::vector<std::string>{"down", "unknown"}));
    EXPECT_EQ(time.now - Clock::time_point{}, 10min);
    // 600 one-second pauses separate 601 checks, the last of them made at the deadline itself.
    EXPECT_EQ(checker.checks("down"), 601);  // at 0 s, 1 s, ... 600 s
}

TEST(DependencyWaitTest, LastPauseIsCutToTheDeadline) {
    FakeUnitChecker checker;
    FakeTime time;
    DependencyWaitOptions options = time.options();
    options.timeout = 2500ms;
    const auto r = waitForDependencies({"down"}, checker, options);
    EXPECT_FALSE(r.met);
    EXPECT_EQ(time.now - Clock::time_point{}, 2500ms);
    // Checks fall at 0, 1, 2 and 2.5 s: the third pause is shortened to 500 ms, and one more check
    // follows it.
    EXPECT_EQ(checker.checks("down"), 4);
}

TEST(DependencyWaitTest, PauseCanGiveTheWaitUp) {
    FakeUnitChecker checker;
    int pauses = 0;
    DependencyWaitOptions options;
    // The first pause returns true and the second false. The wait then ends without another check,
    // hence 2 checks, and reports abandoned rather than a timeout.
    options.pause = [&](std::chrono::milliseconds) { return ++pauses < 2; };
    const auto r = waitForDependencies({"down"}, checker, options);
    EXPECT_FALSE(r.met);
    EXPECT_TRUE(r.abandoned);
    EXPECT_EQ(r.inactiveUnits, std::vector<std::string>{"down"});
    EXPECT_EQ(checker.checks("down"), 2);
}

TEST(DependencyWaitTest, RealClockWithShortTimes) {
    FakeUnitChecker checker;
    // Two failed checks need about 20 ms of pauses, far below the timeout, so a slow machine does
    // not upset the test.
    checker.setUnit("late", 2);
    DependencyWaitOptions options;
    options.timeout = 5s;
    options.pollInterval = 10ms;
    const auto start = Clock::now();
    EXPECT_TRUE(waitForDependencies({"late"}, checker, options).met);
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(DependencyWaitTest, UnitsComeFromTheDependenciesValueNames) {
    MemorySettingsStore settings;
    EXPECT_TRUE(readDependencyUnits(settings).empty());
    // The literal path and the constant must reach the same key, since both names come back in one
    // list. The names are the units; the stored text plays no part, even when empty.
    settings.writeString("\\SOFTWARE\\varnolet\\quiltera\\dependencies", "firebird3.0", "");
    settings.writeString(kDependenciesSettingsKey, "nfs-client.target", "ignored text");
    EXPECT_EQ(readDependencyUnits(settings),
              (std::vector<std::string>{"firebird3.0", "nfs-client.target"}));
}

class SystemctlUnitCheckerTest : public ::testing::Test {
  protected:
    // The script's exit status is that of its last command, the bracket test. It appends a line
    // per run before that, so refused units are recorded as well.
    void SetUp() override {
        // Stands in for systemctl: records its arguments, and answers 0 for
        // `is-active --quiet -- up.service` only.
        m_script = m_dir.write("systemctl",
                               "#!/bin/sh\n"
                               "echo \"$@\" >> '" +
                                   (m_dir / "calls").string() +
                                   "'\n"
                                   "[ \"$1 $2 $3 $4\" = 'is-active --quiet -- up.service' ]\n");
        ::chmod(m_script.c_str(), 0755);
    }
    std::string calls() const { return test::TempFolder::read(m_dir / "calls"); }

    test::TempFolder m_dir{"systemctl_checker_test"};
    std::filesystem::path m_script;
};

TEST_F(SystemctlUnitCheckerTest, ActiveIsExitCodeZero) {
    SystemctlUnitChecker checker(m_script.string(), 10s);
    EXPECT_TRUE(checker.isActive("up.service"));
    EXPECT_FALSE(checker.isActive("down.service"));
    // The record fixes the exact arguments, including the "--" that keeps a unit name from being
    // read as an option.
    EXPECT_EQ(calls(), "is-active --quiet -- up.service\nis-active --quiet -- down.service\n");
}

TEST_F(SystemctlUnitCheckerTest, NamesThatAreNotUnitsAreNotAskedAbout) {
    SystemctlUnitChecker checker(m_script.string(), 10s);
    for (const char* name : {"", "-H", "--user", "a b", "tab\tname", "line\nbreak"})
        EXPECT_FALSE(checker.isActive(name)) << name;
    // No recorded call means the names were rejected before any process was started.
    EXPECT_EQ(calls(), "");
    // Shell text reaches the program literally and runs nothing.
    EXPECT_FALSE(checker.isActive("$(touch${IFS}" + (m_dir / "ran").string() + ")"));
    // ${IFS} stands in for a blank, which would have had the name rejected early. Had a shell
    // expanded the text, the file "ran" would exist.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "ran"));
}

TEST_F(SystemctlUnitCheckerTest, MissingOrHangingSystemctlIsNotActive) {
    SystemctlUnitChecker missing((m_dir / "none").string(), 10s);
    EXPECT_FALSE(missing.isActive("up.service"));
    // exec replaces the shell with sleep, so the process the checker started is the one that
    // hangs.
    const auto hanging = m_dir.write("hang", "#!/bin/sh\nexec sleep 30\n");
    ::chmod(hanging.c_str(), 0755);
    SystemctlUnitChecker slow(hanging.string(), 100ms);
    const auto start = Clock::now();
    EXPECT_FALSE(slow.isActive("up.service"));
    // The bound lies well under the script's 30 s, so passing shows that the 100 ms limit ended
    // the call.
    EXPECT_LT(Clock::now() - start, 10s);
}

}  // namespace
}  // namespace platform

/*
 * Polls a list of units through a UnitStateChecker until one pass finds them all active, the
 * deadline passes or the pause callback gives up. The clock and the pause can be replaced, so the
 * loop can run without real waiting. The names come from the settings key and are checked for form
 * only when SystemctlUnitChecker asks about them.
 */
#include "platform/dependency_wait.h"

#include <algorithm>
#include <thread>

#include "platform/process_runner.h"
#include "platform/settings_store.h"

namespace platform {
namespace {

// Names systemctl would take as a unit and not as something else: no
// leading '-', no blanks or control characters, not empty.
bool plausibleUnitName(const std::string& unit) {
    if (unit.empty() || unit[0] == '-') return false;
    return std::none_of(unit.begin(), unit.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 32 || u == 127;
    });
}

}  // namespace

SystemctlUnitChecker::SystemctlUnitChecker(std::string program, std::chrono::milliseconds timeout)
    : m_program(std::move(program)), m_timeout(timeout) {}

bool SystemctlUnitChecker::isActive(const std::string& unit) {
    if (!plausibleUnitName(unit)) return false;
    return runProcess({m_program, "is-active", "--quiet", "--", unit}, m_timeout).succeeded();
}

void FakeUnitChecker::setUnit(const std::string& unit, int checksBeforeActive) {
    std::lock_guard lock(m_mutex);
    // Only the threshold changes; questions already counted for the unit still count towards it.
    m_units[unit].before = checksBeforeActive;
}

bool FakeUnitChecker::isActive(const std::string& unit) {
    std::lock_guard lock(m_mutex);
    Unit& u = m_units[unit];
    // The count is compared before this question is added: with before = 2 the first two questions
    // answer false and the third true.
    const bool active = u.before != kNever && u.checks >= u.before;
    ++u.checks;
    return active;
}

int FakeUnitChecker::checks(const std::string& unit) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_units.find(unit);
    return it == m_units.end() ? 0 : it->second.checks;
}

DependencyWaitResult waitForDependencies(const std::vector<std::string>& units,
                                         UnitStateChecker& checker,
                                         const DependencyWaitOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto now = [&] { return options.now ? options.now() : Clock::now(); };
    const auto pause = [&](std::chrono::milliseconds d) {
        if (options.pause) return options.pause(d);
        std::this_thread::sleep_for(d);
        return true;
    };

    DependencyWaitResult result;
    // Taken before the first pass, so the time spent asking counts towards the timeout.
    const auto deadline = now() + options.timeout;
    for (;;) {
        // Each pass starts afresh, so a unit that has stopped since the last pass is listed again.
        result.inactiveUnits.clear();
        for (const std::string& unit : units)
            if (!checker.isActive(unit)) result.inactiveUnits.push_back(unit);
        if (result.inactiveUnits.empty()) {
            result.met = true;
            return result;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
        // Checked after the pass, so even a zero timeout asks once. A timeout returns with met and
        // abandoned both false.
        if (left.count() <= 0) return result;
        // The last pause is cut to the time left: with 300 ms to go and a 1 s interval it asks for
        // 300 ms, and one more pass follows.
        if (!pause(std::min(left, options.pollInterval))) {
            result.abandoned = true;
            return result;
        }
    }
}

std::vector<std::string> readDependencyUnits(const SettingsStore& settings) {
    return settings.valueNames(kDependenciesSettingsKey);
}

}  // namespace platform

// Helpers for the test programs that drive windows under Xvfb.
#pragma once

#include <chrono>
#include <string>
#include <utility>

class wxWindow;

namespace testsupport {

// Lets the toolkit deliver what is queued (native events, posted events, idle
// work, deferred deletions) for about the given time, in short slices.
void PumpEvents(int milliseconds = 100);

// Pumps until the condition holds or the time runs out; returns the condition.
template <typename Condition>
bool PumpUntil(Condition condition, int milliseconds = 2000) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (condition()) return true;
        PumpEvents(10);
    }
    return condition();
}

// Pumps until the condition holds or the work it waits for stops moving: the
// wait fails only when the measure progress() gives (any value ordered by <)
// has not risen above its best for stallMilliseconds. For renders, whose
// whole length under the sanitizers on a busy machine has no useful bound,
// while one that stops does.
template <typename Condition, typename Progress>
bool PumpWhileProgressing(Condition condition, Progress progress, int stallMilliseconds = 60000) {
    using Clock = std::chrono::steady_clock;
    auto best = progress();
    auto rose = Clock::now();
    while (!condition()) {
        if (Clock::now() - rose > std::chrono::milliseconds(stallMilliseconds)) return condition();
        PumpEvents(10);
        auto now = progress();
        if (best < now) {
            best = std::move(now);
            rose = Clock::now();
        }
    }
    return true;
}

// The first window inside the given one (depth first) that is shown but not
// wholly within the area its parent shows it in, described as
// "<class> '<label>' at x,y wxh outside x,y wxh"; empty when there is none.
// Under GTK a group box shows its children inside its frame, whose border is
// as wide at the right and the bottom as at the left; a scrolled window shows
// them anywhere in its scrolled area.
std::string FindClippedChild(wxWindow* window);

// Saves what the screen shows of a window as <name>.png in the build tree's
// screenshots folder, for people to look at (never compared); returns the path
// or an empty text when it could not be saved.
std::string SaveScreenshot(wxWindow* window, const std::string& name);

}  // namespace testsupport

// Claim: a control file loads in time linear in its leaf count, so a file
// of tens of thousands of leaves under one branch loads in well under a
// second.
//
// Flow: for each size, build the text of that many entry lines under one
// branch (names in a scrambled order, as hand-edited files have them), load
// it into a fresh tree and time the load; then look every leaf up once.
// Prints the time per load, per thousand leaves, and the ratio to the
// previous size (about 2 when linear, about 4 when quadratic).
//
// Usage: bench_controlfile [largest leaf count]   (default 40000)
#include "Utils/TuningControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Milliseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The leaf name of line i: its digits reversed, unique and out of order.
std::string LeafName(int i)
{
    const std::string digits = std::to_string(i);
    return "Leaf" + std::string(digits.rbegin(), digits.rend());
}

std::string ControlText(int leaves)
{
    std::string text;
    for (int i = 0; i < leaves; ++i)
        text += "Big.Branch." + LeafName(i) + " " + std::to_string(i) + ".0000000000\n";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 40000;
    double previous = 0.0;
    std::printf("%10s %12s %16s %8s %12s\n", "leaves", "load ms", "ms per 1000", "ratio", "lookup ms");
    for (int leaves = largest / 8; leaves <= largest; leaves *= 2) {
        const std::string text = ControlText(leaves);
        TuningControl tuning;
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = tuning.LoadControlText(text, TuningControl::kKeepCommented);
        const double load = Milliseconds(start);

        const auto lookupStart = std::chrono::steady_clock::now();
        int found = 0;
        for (int i = 0; i < leaves; ++i)
            found += tuning.GetTree().FindLeaf("Big.Branch." + LeafName(i)) != nullptr;
        const double lookup = Milliseconds(lookupStart);

        std::printf("%10d %12.1f %16.2f %8.2f %12.1f%s\n", leaves, load, load * 1000.0 / leaves,
                    previous > 0.0 ? load / previous : 0.0, lookup,
                    loaded && found == leaves ? "" : "  (load or lookup failed)");
        previous = load;
    }
    return 0;
}

// Work split by rows over the machine's threads, for the generator's
// pictures and per-camera sums. Every row must depend only on its own index,
// so the result does not depend on the thread count or timing.
#pragma once

#include <functional>

namespace SceneGen {

// Runs f(row) for every row in [0, rows) on the machine's threads; returns
// when all are done. Called again from inside f, it runs the rows in turn.
void ParallelRows(int rows, const std::function<void(int row)>& f);

} // namespace SceneGen

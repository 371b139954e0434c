// The headers almost every test source parses: gtest, the standard headers the
// tests and the engine's headers use most, and the light test helpers. The
// build precompiles this once, with the support library, and every test
// program reuses it, so that each test source starts past gtest (seconds of
// parsing otherwise). Only what changes rarely belongs here: every test source
// is rebuilt when this file or anything it includes changes. The engine's own
// headers stay out for that reason. Test sources still include what they use,
// so that they build without it (the default, -DBRINDLECOURT_TEST_PCH=OFF).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

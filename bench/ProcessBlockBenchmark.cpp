#include <benchmark/benchmark.h>

#include "processor/PluginProcessor.h"

BENCHMARK_MAIN();

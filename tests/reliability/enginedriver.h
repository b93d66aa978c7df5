#pragma once

#include "engineharness.h"
#include "waiting.h"

#include <QtTest>

// The engine as the reliability tests drive it: the shared harness with a
// small cache, so that the memory bound stays near what the decoders hold.
struct EngineDriver : EngineHarness
{
    static constexpr int64_t cacheBytes = 64 * 1000 * 1000;

    bool open(const QString& path) { return EngineHarness::open(path, cacheBytes, 0.5f); }
};

// Process resources that must come back after every unload.
struct ProcessResources
{
    long residentKb = 0;
    int openFiles = 0;
    int threads = 0;

    static ProcessResources now();
};

#pragma once

#include "engineharness.h"
#include "framecode.h"

#include <QSignalSpy>
#include <QtTest>

// The engine of the playback tests: the shared harness, logging every report
// from the start.
struct Engine : EngineHarness
{
    Engine() { recordReports(); }
};

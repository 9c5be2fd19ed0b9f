/*
 * Default time and chance for the simulation: game time from the process-wide frame clock, two
 * separate high-resolution timers (one per update budget, one per single search) and the shared
 * 15-bit random source.
 */
#include "pathfinding/simulation/simulation_sources.h"

#include "foundation/frame_clock.h"
#include "foundation/random.h"

namespace qv {

uint32_t SimulationSources::FrameMilliseconds() { return FrameClock::Instance().TotalMilliseconds(); }

void SimulationSources::StartBudget() { budgetTimer_.Start(); }

double SimulationSources::BudgetElapsedSeconds() { return budgetTimer_.ElapsedSeconds(); }

void SimulationSources::StartSearchTimer() { searchTimer_.Start(); }

double SimulationSources::SearchElapsedSeconds() { return searchTimer_.ElapsedSecondsLessOverhead(); }

int SimulationSources::Rand15() { return qv::Rand15(); }

}  // namespace qv

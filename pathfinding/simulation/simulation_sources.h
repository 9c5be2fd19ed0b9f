#pragma once
#include <cstdint>

#include "foundation/hi_res_timer.h"

namespace qv {

// The simulation manager's time and chance, replaceable so that a simulation can run
// deterministically (tests, benchmarks, tools). The defaults read the process-wide frame
// clock, two high-resolution timers and qv::Rand15.
class SimulationSources {
 public:
  virtual ~SimulationSources() = default;

  // Game time in ms (the frame clock's) for orders executed between updates.
  virtual uint32_t FrameMilliseconds();
  // The per-frame path budget: started once per update, read before each request.
  virtual void StartBudget();
  virtual double BudgetElapsedSeconds();
  // One search's wall time: seconds since StartSearchTimer less the timer's own cost.
  virtual void StartSearchTimer();
  virtual double SearchElapsedSeconds();
  // 0 .. 32767.
  virtual int Rand15();

 private:
  HiResTimer budgetTimer_;
  HiResTimer searchTimer_;
};

}  // namespace qv

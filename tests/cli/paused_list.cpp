// melvanta-list that stops itself (SIGSTOP) at one step of its end, the one
// MELVANTA_PAUSE_AT numbers (an EndStep, or one past the last for the exit
// after main), so that a test can send a signal exactly there.
#include "cli/cli_run.h"

#include <csignal>
#include <cstdlib>

namespace {

int PauseStep()
{
  const char* at = std::getenv("MELVANTA_PAUSE_AT");
  return at != nullptr ? std::atoi(at) : -1;
}

class PauseAt final : public melvanta::EndSteps {
public:
  void Reached(melvanta::EndStep step) override
  {
    if (static_cast<int>(step) == PauseStep())
      ::raise(SIGSTOP);
  }
};

} // namespace

int main(int argc, char** argv)
{
  if (PauseStep() == static_cast<int>(melvanta::EndStep::SignalsRestored) + 1)
    std::atexit([] { ::raise(SIGSTOP); });
  PauseAt steps;
  return melvanta::CliMain(argc, argv, &steps);
}

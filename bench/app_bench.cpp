// Timings of the display entry and of one refresh outside Router mode.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/App.h"
#include "platform/Application.h"
#include "platform/Ports.h"
#include "platform/linux/Factories.h"
#include "settings/Pref.h"
#include "tests/doubles/Doubles.h"

namespace {

// An application object opened over the doubles, as the run loop would open it. Each benchmark
// run starts a fresh run time, since the framework holds one application object at a time.
class OpenedApp {
 public:
  explicit OpenedApp(std::shared_ptr<NetworkPort> network = nullptr) {
    RuntimeReset();
    ports_.Install();
    if (network) {
      PortSet installed = Ports::Installed();
      installed.network = std::move(network);
      Ports::Install(std::move(installed));
    }
    app_ = std::make_shared<class App>();
    RuntimeRegisterAppObject(app_);
    DeliverEvent([this] { app_->Event_Open(); });
    ports_.loop->RunPending();
  }
  ~OpenedApp() {
    app_->Event_Close();
    RuntimeReset();
  }
  OpenedApp(const OpenedApp&) = delete;
  OpenedApp& operator=(const OpenedApp&) = delete;

  class App& app() {
    return *app_;
  }

 private:
  TestPorts ports_;
  std::shared_ptr<class App> app_;
};

// Two addresses in turn, so that every call composes, draws and stamps a new text.
void BM_ShowNewIP(benchmark::State& state) {
  OpenedApp opened;
  Pref::DisplayText(true);
  Pref::DisplayComputerName(true);
  const std::string addresses[] = {"192.168.1.20", "10.0.0.5"};
  size_t next = 0;
  for (auto _ : state) {
    opened.app().ShowNewIP(addresses[next], false, "");
    next ^= 1;
  }
  benchmark::DoNotOptimize(opened.app().last);
}
BENCHMARK(BM_ShowNewIP);

// One refresh outside Router mode over the machine's own interfaces: argument 0 shows the local
// address, 1 the addresses of all interfaces.
void BM_LocalRefresh(benchmark::State& state) {
  auto network = MakeLinuxNetwork();
  if (!network) {
    state.SkipWithError("this build has no Linux interface list");
    return;
  }
  OpenedApp opened(std::move(network));
  Pref::ShowMultipe(state.range(0) == 1);
  for (auto _ : state) opened.app().update();
  benchmark::DoNotOptimize(opened.app().last);
}
BENCHMARK(BM_LocalRefresh)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();

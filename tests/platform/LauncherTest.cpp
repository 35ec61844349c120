// The command that users start, bin/ipstatus: it starts the program in libexec beside its own
// folder, with the same arguments and environment and with the quit signals held.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/ProgramCopy.h"
#include "tests/platform/TempFolder.h"

#ifndef IPSTATUS_LAUNCHER
#error "IPSTATUS_LAUNCHER must name the built command"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kProbe = "IPSTATUS_LAUNCHER_PROBE";

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the process finds about itself: its executable, its arguments and which quit signals
// are blocked.
std::string ItsOwnStart() {
  std::string answer = fs::read_symlink("/proc/self/exe").string() + "\n";
  std::string arguments = Read("/proc/self/cmdline");
  for (char& c : arguments) {
    if (c == '\0') c = ' ';
  }
  answer += arguments + "\n";
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  for (auto [signal, name] : {std::pair{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}}) {
    if (sigismember(&blocked, signal)) answer += std::string(name) + " ";
  }
  return answer;
}

class Launcher : public testing::Test {
 protected:
  // The command at bin/ipstatus under folder.
  fs::path Command(const fs::path& folder) {
    fs::path command = folder / "bin" / "ipstatus";
    fs::create_directories(command.parent_path());
    fs::copy_file(IPSTATUS_LAUNCHER, command);
    return command;
  }

  TempFolder temp_{"launcher-test"};
  fs::path root_ = temp_.Path();
};

// The test copies itself to where the program lies and lets the copy, started by the command,
// say how it was started.
TEST_F(Launcher, StartsTheProgramInLibexecBesideItsFolder) {
  if (const char* out = getenv(kProbe)) {
    std::ofstream(out) << ItsOwnStart();
    return;
  }
  struct Case {
    const char* what;
    const char* started;  // what is run, under the test's folder
  };
  const Case cases[] = {
      {"the command itself", "prefix/bin/ipstatus"},
      // A link elsewhere (~/.local/bin/ipstatus) still finds the program beside the command.
      {"a link to the command", "elsewhere/ipstatus"},
  };
  fs::path command = Command(root_ / "prefix");
  fs::path program = root_ / "prefix" / "libexec" / "ipstatus";
  fs::create_directories(program.parent_path());
  fs::copy_file("/proc/self/exe", program);
  fs::create_directories(root_ / "elsewhere");
  fs::create_symlink(command, root_ / "elsewhere" / "ipstatus");
  for (const Case& c : cases) {
    fs::path answer = root_ / "answer";
    fs::remove(answer);
    fs::path started = root_ / c.started;
    int status = RunTestProgram(started, "Launcher.StartsTheProgramInLibexecBesideItsFolder",
                                {{kProbe, answer.string()}});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": " << status;
    // Its arguments as given, the first one included; the environment, since the probe's
    // variable reached it; the three quit signals held.
    EXPECT_EQ(Read(answer), program.string() + "\n" + started.string() +
                                " --gtest_filter=Launcher.StartsTheProgramInLibexecBesideItsFolder "
                                "\nTERM INT HUP ")
        << c.what;
  }
}

TEST_F(Launcher, SaysWhyTheProgramCannotStart) {
  struct Case {
    const char* what;
    bool program;  // a file where the program should be
    const char* reason;
  };
  const Case cases[] = {
      {"no program", false, "No such file or directory"},
      {"a program that may not be run", true, "Permission denied"},
  };
  for (const Case& c : cases) {
    fs::path folder = root_ / c.what;
    fs::path command = Command(folder);
    if (c.program) {
      fs::create_directories(folder / "libexec");
      std::ofstream(folder / "libexec" / "ipstatus") << "#!/bin/sh\n";
    }
    fs::path errors = root_ / "errors";
    int status = RunTestProgram(command, "-", {}, errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << c.what << ": " << status;
    std::string expected = "ipstatus: cannot start " +
                           (folder / "bin" / "../libexec/ipstatus").string() + ": " + c.reason +
                           "\n";
    EXPECT_EQ(Read(errors), expected) << c.what;
  }
}

}  // namespace

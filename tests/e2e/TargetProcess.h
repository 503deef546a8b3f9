// The target program as a separate process for the end-to-end tests, on an
// ephemeral port of loopback, found by the module through the services INI
// of a controller root of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/hooks.h"
#include "platform/orvel/XTCoreControl.h"
#include "platform/vxworks.h"
#include "testing/TempDirectory.h"

namespace e2e {

using testing_support::ReadText;
using testing_support::WriteText;

// The environment names another build's program (the PowerPC run under
// qemu starts the native one); else the one built beside the tests.
inline std::string TargetProgram() {
  const char* env = std::getenv("VEXO_TARGET_PROGRAM");
  return env != nullptr && *env != 0 ? env : VEXO_TARGET_PROGRAM_PATH;
}

// A controller root with its configuration directory.
class ControllerRoot {
 public:
  ControllerRoot() {
    for (const char* d : {"c", "c/qo-rt", "c/qo-rt/config"}) ::mkdir(dir_.at(d).c_str(), 0755);
    platform::setControllerRoot(dir_.path());
    // The test programs withdraw the module's TCP core; these tests need it.
    platform::orvel::useBuiltInXTCore(true);
  }
  ~ControllerRoot() {
    platform::orvel::useBuiltInXTCore(false);
    platform::setControllerRoot("");
  }
  bool ok() const { return dir_.ok(); }
  std::string at(const std::string& name) const { return dir_.at(name); }
  // Where the module looks the request processor up.
  void servicePort(uint16_t port) {
    WriteText(at("c/qo-rt/config/OrvelXTServices.ini"),
              "[VEXO_OrvelRequestProcessor]\n127.0.0.1=" + std::to_string(port) + "\n");
  }
  void sendTimeout(unsigned seconds) {
    WriteText(at("c/qo-rt/config/DeploymentFramework.ini"),
              "[General]\nDefaultSendTimeout=" + std::to_string(seconds) + "\n");
  }

 private:
  testing_support::TempDirectory dir_;
};

class TargetProcess {
 public:
  // state: the target's directory, kept across restarts.
  TargetProcess(ControllerRoot& root, std::string state, std::vector<std::string> extra = {})
      : root_(root), state_(std::move(state)), extra_(std::move(extra)) {}
  ~TargetProcess() { kill(); }
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  // Starts it and points the services INI at its port.
  bool start() {
    const std::string portFile = root_.at("target.port");
    ::unlink(portFile.c_str());
    std::vector<std::string> args = {TargetProgram(), "--port", "0", "--port-file", portFile,
                                     "--state", state_};
    args.insert(args.end(), extra_.begin(), extra_.end());
    const std::string log = root_.at("target.log");
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) return false;
    // Short polls of the tick clock, bounded: a program that fails to start
    // fails the test.
    for (int tick = 0; tick < 20000; ++tick) {
      const std::string text = ReadText(portFile);
      if (!text.empty() && text.back() == '\n') {
        port_ = static_cast<uint16_t>(std::atoi(text.c_str()));
        root_.servicePort(port_);
        return port_ != 0;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        ADD_FAILURE() << "the target exited: " << ReadText(log);
        return false;
      }
      taskDelay(1);
    }
    ADD_FAILURE() << "no port file from " << args[0];
    return false;
  }
  void kill() { end(SIGKILL); }
  // SIGTERM; true when it stopped cleanly.
  bool stop() { return end(SIGTERM) == 0; }
  uint16_t port() const { return port_; }
  std::string log() const { return ReadText(root_.at("target.log")); }

 private:
  int end(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  ControllerRoot& root_;
  std::string state_;
  std::vector<std::string> extra_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace e2e

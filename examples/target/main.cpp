// vexo_target: a deployment target's request processor for Linux hosts, the
// far end of a network endpoint when no controller is at hand.
#include <csignal>
#include <cstdio>
#include <mutex>

#include "TargetOptions.h"
#include "TargetServer.h"
#include "TargetService.h"
#include "TargetStore.h"

namespace {

// A signal handler receives no context of its own, so it reaches the server through this pointer.
vexo_target::TargetServer* g_server = nullptr;

void OnSignal(int) {
  if (g_server != nullptr) g_server->stop();
}

}  // namespace

int main(int argc, char** argv) {
  vexo_target::TargetOptions options;
  std::string error;
  // False with an empty error means only the usage text is wanted: it goes to stdout with exit
  // code 0. With an error it goes to stderr with code 2.
  if (!vexo_target::ParseOptions(argc, argv, options, error)) {
    if (!error.empty()) std::fprintf(stderr, "vexo_target: %s\n", error.c_str());
    std::fputs(vexo_target::Usage(), error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  vexo_target::TargetStore store(options.stateDirectory);
  if (!store.open(error)) {
    std::fprintf(stderr, "vexo_target: %s\n", error.c_str());
    return 1;
  }
  // Must follow open(), which clears the list before loading it and would discard these entries.
  for (const auto& entry : options.updatedSignatures)
    store.setUpdatedSignature(entry.first, entry.second);

  // Declared before the server, so it is destroyed after it and outlives the log callback passed
  // there.
  std::mutex logLock;
  auto log = [&logLock](const std::string& line) {
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
  };
  vexo_target::TargetService service(store, options.formatVersion);
  vexo_target::TargetServer server(service, options.cuts, log);
  server.pauseReading(options.pauseAfterBytes, options.pauseMilliseconds);
  if (!server.listen(options.address, options.port, error)) {
    std::fprintf(stderr, "vexo_target: %s\n", error.c_str());
    return 1;
  }
  // Written only once listen() has succeeded, so whoever finds the file can read the port of a
  // listening server.
  if (!options.portFile.empty() &&
      !vexo_target::WriteFileAtomically(options.portFile, std::to_string(server.port()) + "\n")) {
    std::fprintf(stderr, "vexo_target: cannot write %s\n", options.portFile.c_str());
    return 1;
  }
  // Set before the handlers are installed, so a signal they catch during run() finds the server.
  g_server = &server;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  log("listening on " + options.address + ":" + std::to_string(server.port()) + ", state in " +
      options.stateDirectory);
  server.run();
  // The handlers stay installed, so a late signal must find null rather than a server being
  // destroyed.
  g_server = nullptr;
  log("stopped");
  return 0;
}

// The target's command line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexo_target {

// How the answer to one request message is spoilt (the request itself is
// carried out).
enum class Cut {
  kDrop,       // the connection is closed instead of answering
  kSilence,    // no answer ever
  kShortDply,  // the reply packet lacks its last byte
  kWrongType,  // the return value has the other type (a double for raw bytes)
  kBadStatus,  // a status block longer than its message
};

struct TargetOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 38470;
  std::string portFile;
  std::string stateDirectory;
  double formatVersion = 2.0;
  // By the number of the request message (1-based) in the target's life.
  std::map<uint64_t, Cut> cuts;
  // Each connection stops reading once, for pauseMilliseconds, after
  // pauseAfterBytes bytes have come in (0 ms: never).
  uint64_t pauseAfterBytes = 0;
  uint32_t pauseMilliseconds = 0;
  // Entries added to the updated-signature list at start.
  std::vector<std::pair<std::string, std::string>> updatedSignatures;
};

// False with a message for a command line that cannot be used.
bool ParseOptions(int argc, char** argv, TargetOptions& out, std::string& error);
const char* Usage();
const char* CutName(Cut cut);

}  // namespace vexo_target

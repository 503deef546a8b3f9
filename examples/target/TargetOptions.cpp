/*
 * Turns the command line into TargetOptions, filling the caller's struct option by option as it
 * goes. Numbers pass through ParseUnsigned, and the two compound forms, K:MODE and N:MS, through
 * helpers that split at the first colon. Parsing stops at the first bad argument, so after a false
 * return the struct may be partly filled.
 */
#include "TargetOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vexo_target {
namespace {

// Shared by ParseCut and CutName: a Cut without a row here cannot be chosen on the command line
// and is logged as "?".
const struct {
  const char* name;
  Cut cut;
} kCuts[] = {
    {"drop", Cut::kDrop},
    {"silence", Cut::kSilence},
    {"short-dply", Cut::kShortDply},
    {"wrong-type", Cut::kWrongType},
    {"bad-status", Cut::kBadStatus},
};

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long& out) {
  // strtoull itself would accept leading spaces and a sign, and would turn "-1" into a huge
  // number, so the first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // strtoull reports overflow only through errno and does not clear it on success, so an old value
  // would look like a failure.
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 10);
  return errno == 0 && *end == 0 && out <= max;
}

bool ParseCut(const std::string& text, TargetOptions& out) {
  const size_t colon = text.find(':');
  unsigned long long k = 0;
  // Requests are counted from 1, so a cut for request 0 could never apply and is refused.
  if (colon == std::string::npos || !ParseUnsigned(text.substr(0, colon), ~0ull, k) || k == 0)
    return false;
  const std::string mode = text.substr(colon + 1);
  for (const auto& c : kCuts) {
    if (mode == c.name) {
      // "3:drop" sets cuts[3] to kDrop; a second cut for the same request replaces the first.
      out.cuts[k] = c.cut;
      return true;
    }
  }
  return false;
}

bool ParsePause(const std::string& text, TargetOptions& out) {
  const size_t colon = text.find(':');
  unsigned long long bytes = 0;
  unsigned long long ms = 0;
  // Milliseconds are limited to 32 bits so that the cast below loses nothing. Nothing is stored
  // unless both numbers are good.
  if (colon == std::string::npos || !ParseUnsigned(text.substr(0, colon), ~0ull, bytes) ||
      !ParseUnsigned(text.substr(colon + 1), 0xFFFFFFFFull, ms))
    return false;
  out.pauseAfterBytes = bytes;
  out.pauseMilliseconds = static_cast<uint32_t>(ms);
  return true;
}

}  // namespace

const char* CutName(Cut cut) {
  for (const auto& c : kCuts)
    if (c.cut == cut) return c.name;
  return "?";
}

const char* Usage() {
  return "usage: vexo_target --state DIR [--address A] [--port P] [--port-file PATH]\n"
         "                   [--format-version X] [--updated-signature IDENTITY=SIGNATURE]...\n"
         "                   [--cut K:MODE]... [--pause-reading N:MS]\n"
         "  --address A          listen on A (default 127.0.0.1)\n"
         "  --port P             listen on port P (default 38470; 0: any free port)\n"
         "  --port-file PATH     write the port, in decimal and a newline, to PATH\n"
         "  --state DIR          keep the master registry, resources and updated\n"
         "                       signatures in DIR\n"
         "  --format-version X   the master-registry format version reported (default 2.0)\n"
         "  --updated-signature IDENTITY=SIGNATURE\n"
         "                       report SIGNATURE as IDENTITY's updated signature\n"
         "  --cut K:MODE         spoil the answer to the K-th request message (1-based):\n"
         "                       drop, silence, short-dply, wrong-type or bad-status\n"
         "  --pause-reading N:MS on each connection, read nothing for MS milliseconds\n"
         "                       once N bytes have come in\n";
}

bool ParseOptions(int argc, char** argv, TargetOptions& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      // An empty error together with false tells the caller that help was asked for, not that
      // something was wrong. The check comes before the one for a missing value because help takes
      // none.
      error.clear();
      return false;
    }
    if (i + 1 >= argc) {
      error = "missing value of " + option;
      return false;
    }
    // The next argument is taken as the value whatever it looks like, even if it starts with
    // dashes.
    const std::string value = argv[++i];
    unsigned long long n = 0;
    if (option == "--address") {
      out.address = value;
    } else if (option == "--port") {
      if (!ParseUnsigned(value, 65535, n)) {
        error = "not a port: " + value;
        return false;
      }
      out.port = static_cast<uint16_t>(n);
    } else if (option == "--port-file") {
      out.portFile = value;
    } else if (option == "--state") {
      out.stateDirectory = value;
    } else if (option == "--format-version") {
      char* end = nullptr;
      out.formatVersion = std::strtod(value.c_str(), &end);
      // The negated comparison refuses NaN as well as negative numbers, since NaN compares false
      // with everything.
      if (value.empty() || *end != 0 || !(out.formatVersion >= 0)) {
        error = "not a format version: " + value;
        return false;
      }
    } else if (option == "--updated-signature") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "not IDENTITY=SIGNATURE: " + value;
        return false;
      }
      // Cut at the first '=': "a=b=c" gives identity "a" and signature "b=c". The signature may be
      // empty, the identity may not. Repeating the option adds entries, whereas a repeated --port
      // or --state replaces the earlier value.
      out.updatedSignatures.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (option == "--cut") {
      if (!ParseCut(value, out)) {
        error = "not K:MODE: " + value;
        return false;
      }
    } else if (option == "--pause-reading") {
      if (!ParsePause(value, out)) {
        error = "not N:MS: " + value;
        return false;
      }
    } else {
      error = "unknown option: " + option;
      return false;
    }
  }
  if (out.stateDirectory.empty()) {
    error = "--state DIR is required";
    return false;
  }
  return true;
}

}  // namespace vexo_target

// The status of a request as the transport and the peer report it. Any
// 32-bit value may arrive from the peer and is passed on unchanged; the
// names are the values this system produces or waits for.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace orvel {
namespace requests {

enum ConnectionStatus : vok::u32 {
  // The connection's own states, given to every unfinished request.
  kStatusLookup0 = 0,  // 0, 1, 2: the socket is looking its service up
  kStatusLookup1 = 1,
  kStatusLookup2 = 2,
  kStatusConnecting = 3,
  kStatusConnected = 4,  // the writer sends only in this state
  kStatusConnectionLost = 5,  // failed or lost (a new lookup follows), or disconnected
  // Finished; a negative code (as i32) means failed.
  kStatusFinished = 9,
  // What the request processor gives the connection request once connected.
  kStatusConnectionEstablished = 20,
  kStatusUnknown = 0xFFFFFFFFu,
};

// The code of a request that failed because its connection failed or was lost.
const vok::u32 kCodeConnectionLost = 0x80000005u;
// The code of a request that failed for a reason no other code names (its id
// was taken, or its status could not be read).
const vok::u32 kCodeRequestFailed = 0x80000000u;

}  // namespace requests
}  // namespace orvel
}  // namespace qo

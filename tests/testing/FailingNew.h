// A replacement of the global operator new for this test program that can
// be told to throw std::bad_alloc at the n-th call from now, so that the
// paths taken when a C++ container runs out of memory can be driven.
#pragma once

namespace failing_new {

// The call after `skip` more calls throws; only one.
void FailAfter(unsigned skip);
// No call fails any more; whether the armed failure was thrown.
bool Disarm();

}  // namespace failing_new

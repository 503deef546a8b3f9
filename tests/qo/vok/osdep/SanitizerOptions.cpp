// Under AddressSanitizer an impossible allocation returns null, as the heap
// does, instead of ending the program: the allocation tests rely on it.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// Directory listing filtered by a wildcard mask.
#pragma once

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"

namespace qo {
namespace vok {
namespace osdep {

class FindFilesOptions {
 public:
  FindFilesOptions() {}
  ~FindFilesOptions() {}
};

enum : u32 {
  kFindFilesWithDotNames = 1,     // names beginning with '.' (not "." or "..")
  kFindFilesDirectoriesOnly = 2,  // each listed with a trailing '/'
  kFindFilesAddDotEntries = 8     // dir + "/." and dir + "/.." at the end
};

// The entries of the pattern's directory (the text before its last '/' or
// '\\', "." without one) whose names match the mask after it, each as
// directory + "/" + name, in the file system's order. A pattern ending in its
// separator lists nothing. A directory that cannot be opened gives an empty
// list with ignoreMissingDirectory, else PosixError.
Vector<WString>& FindFiles(Vector<WString>& result, const WString& pattern, u32 flags,
                           bool ignoreMissingDirectory);
// Names beginning with '.' included, a missing directory ignored.
Vector<WString>& FindFiles(Vector<WString>& result, const FindFilesOptions& options,
                           const WString& pattern);

// '?' matches one character, '*' any run (the empty one too), anything else
// itself; letters match either case. Null reads as empty.
bool MatchWildcard(const char* mask, const char* name);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

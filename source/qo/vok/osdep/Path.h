// Paths in the controller's form: an optional device prefix ending in ':' and
// components separated by '/'. Every file-system call gets the path in the
// system code page (see SystemPath.h); a path that does not convert without
// loss fails like a call refused with EILSEQ.
#pragma once

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {

// '/' first, or right after the first ':'. Null and empty are not absolute.
bool IsAbsolutePath(const WChar* path);
bool IsAbsolutePath(const char* path);

// False for a relative path and for anything stat cannot see.
bool IsDirectory(const WChar* path);
// InvalidArgument for a relative path; false when stat fails.
bool IsFile(const WString& path);

// InvalidArgument for a relative path, PosixError when unlink fails.
void DeleteFile(const WChar* path);
void DeleteFile(const WString& path);

// Adds '/' unless the path ends in one; InvalidArgument for the empty path.
void AppendPathSeparator(WString& path);

// name when it is absolute or dir is empty, else dir and name with one '/'
// between them.
WString& JoinPath(WString& result, const WString& dir, const WString& name);
NString& JoinPath(NString& result, const NString& dir, const NString& name);

// What follows the last '/' (the whole path without one).
WString& FileNamePart(WString& result, const WString& path);

// Both paths must be absolute (InvalidArgument). An existing target without
// overwrite: FileAlreadyExists. Two names of one file (same device and
// inode): nothing. A failed copy: PosixError.
void CopyFile(const WString& from, const WString& to, bool overwrite);
// Copies, then deletes the source. An existing target is replaced only once
// the copy is complete; a failed copy leaves it as it was. Moving a file onto
// itself does nothing.
void MoveFile(const WString& from, const WString& to);

// mkdir with mode 0777 (less the umask). EEXIST: ObjectAlreadyExists;
// ENOENT: AccessDenied naming the path; anything else: PosixError.
void CreateDirectory(const WChar* path);
// Every missing directory on the way to the file path (a path ending in '/'
// names a directory): InvalidArgument for null, relative or empty paths;
// CreateDirectory's failures pass through.
void CreateDirectories(const WChar* path);
// rmdir; any failure: AccessDenied naming the path.
void RemoveDirectory(const WChar* path);

}  // namespace osdep
}  // namespace vok
}  // namespace qo

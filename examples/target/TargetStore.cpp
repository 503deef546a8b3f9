/*
 * Keeps a registry, per-identity resources and a signature list in one directory, with the
 * registry and the list also held in memory under one mutex. open() loads both before use;
 * afterwards queries answer from memory, while resources are read from disk on each call. Writes
 * go through a temporary file that is synced and then renamed. apply() relies on that split to
 * stage all new resources before it replaces anything.
 */
#include "TargetStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SignatureList.h"

namespace vexo_target {
namespace {

const char* const kRegistryFile = "/masterRegistry.xml";
const char* const kResourceDir = "/resources";
const char* const kSignatureFile = "/updatedSignatures.bin";

// Makes one level only, so the parent must exist. A path that is already there counts as success,
// which lets a later run reuse the directory.
bool MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

std::string IdentityKey(const std::string& identity) {
  std::string key = identity;
  // Only ASCII letters are folded; bytes of multi-byte UTF-8 characters pass through unchanged.
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

namespace {

std::string TemporaryOf(const std::string& path) { return path + ".tmp"; }

// Writes bytes to path's temporary name, on disk; false, and no temporary
// left, when it cannot.
bool WriteTemporary(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryOf(path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t written = 0;
  bool ok = true;
  while (ok && written < bytes.size()) {
    const ssize_t r = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (r < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, otherwise the loop could spin without progress.
    ok = r > 0;
    if (ok) written += static_cast<size_t>(r);
  }
  // Synced before the caller renames it, so the final name does not come to point at data still
  // missing from the disk.
  ok = ok && ::fsync(fd) == 0;
  // close() stands first so that the descriptor is released even when a write has failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

// Puts path's temporary in its place; false, and the temporary gone, when
// it cannot.
bool MoveIntoPlace(const std::string& path) {
  const std::string temporary = TemporaryOf(path);
  if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
  return WriteTemporary(path, bytes) && MoveIntoPlace(path);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart. After an error, out
  // may hold part of the file.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Trailing slashes go because the file names appended later begin with one: "/srv/t//" becomes
// "/srv/t", while "/" alone stays.
TargetStore::TargetStore(std::string directory) : directory_(std::move(directory)) {
  while (directory_.size() > 1 && directory_.back() == '/') directory_.pop_back();
}

bool TargetStore::open(std::string& error) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!MakeDirectory(directory_) || !MakeDirectory(directory_ + kResourceDir)) {
    error = "cannot create " + directory_ + ": " + std::strerror(errno);
    return false;
  }
  // A missing registry is no error: the store then starts without one.
  hasRegistry_ = ReadWholeFile(directory_ + kRegistryFile, registry_);
  std::string list;
  signatures_.clear();
  // A missing list leaves the signatures empty; only a file that was read but does not decode
  // stops the start.
  if (ReadWholeFile(directory_ + kSignatureFile, list) && !DecodeSignatureList(list, signatures_)) {
    error = directory_ + kSignatureFile + " is not an updated-signature list";
    return false;
  }
  return true;
}

bool TargetStore::hasRegistry() const {
  std::lock_guard<std::mutex> guard(lock_);
  return hasRegistry_;
}

std::string TargetStore::registry() const {
  std::lock_guard<std::mutex> guard(lock_);
  return registry_;
}

std::string TargetStore::resourcePath(const std::string& identity) const {
  static const char kHex[] = "0123456789abcdef";
  std::string name;
  // Two hex digits per byte keep separators out of the file name: "a/B" folds to "A/B" and gives
  // "412f42". The unsigned type keeps c >> 4 within 0 to 15.
  for (unsigned char c : IdentityKey(identity)) {
    name.push_back(kHex[c >> 4]);
    name.push_back(kHex[c & 15]);
  }
  return directory_ + kResourceDir + "/" + name;
}

bool TargetStore::resource(const std::string& identity, std::string& out) const {
  return ReadWholeFile(resourcePath(identity), out);
}

TargetStore::SignatureList TargetStore::updatedSignatures() const {
  std::lock_guard<std::mutex> guard(lock_);
  return signatures_;
}

void TargetStore::setUpdatedSignature(const std::string& identity, const std::string& signature) {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto& entry : signatures_) {
    if (IdentityKey(entry.first) == IdentityKey(identity)) {
      // The entry keeps its place and the spelling it was first stored with; only the signature
      // changes.
      entry.second = signature;
      writeSignatures();
      return;
    }
  }
  signatures_.emplace_back(identity, signature);
  writeSignatures();
}

// Callers already hold lock_, which is not recursive, so it must not be taken here.
bool TargetStore::writeSignatures() {
  return WriteFileAtomically(directory_ + kSignatureFile, EncodeSignatureList(signatures_));
}

bool TargetStore::apply(const Changes& changes) {
  std::lock_guard<std::mutex> guard(lock_);
  // Every new resource is written aside first: one that cannot be written
  // (a full disk) leaves the store as it was.
  std::vector<std::string> written;
  for (const auto& entry : changes.resources) {
    if (!entry.second.present) continue;
    const std::string path = resourcePath(entry.first);
    if (!WriteTemporary(path, entry.second.bytes())) {
      // The failed write has removed its own temporary, so only the earlier ones are left to
      // delete.
      for (const std::string& done : written) ::unlink(TemporaryOf(done).c_str());
      return false;
    }
    written.push_back(path);
  }
  bool ok = true;
  // The move comes before "&& ok" so that after one failure the remaining temporaries are still
  // moved or deleted.
  for (const std::string& path : written) ok = MoveIntoPlace(path) && ok;
  // Then the registry: once it is in place, everything it lists is too.
  if (ok && changes.hasRegistry) {
    ok = WriteFileAtomically(directory_ + kRegistryFile, changes.registry);
    if (ok) {
      registry_ = changes.registry;
      hasRegistry_ = true;
    }
  }
  if (!ok) return false;
  // What the registry no longer lists goes last.
  for (const auto& entry : changes.resources) {
    if (entry.second.present) continue;
    // A resource that was never stored counts as removed. Other failures are remembered, but the
    // remaining removals still run.
    if (::unlink(resourcePath(entry.first).c_str()) != 0 && errno != ENOENT) ok = false;
  }
  if (!changes.droppedSignatures.empty()) {
    SignatureList kept;
    for (const auto& entry : signatures_) {
      bool dropped = false;
      for (const std::string& identity : changes.droppedSignatures)
        dropped = dropped || IdentityKey(identity) == IdentityKey(entry.first);
      if (!dropped) kept.push_back(entry);
    }
    signatures_.swap(kept);
    ok = writeSignatures() && ok;
  }
  return ok;
}

}  // namespace vexo_target

// What the target holds between runs, in one directory: the master registry
// ("masterRegistry.xml"), the stored resource of each identity (under
// "resources/", named by the identity in hexadecimal, letter case folded) and
// the updated-signature list ("updatedSignatures.bin", in the wire form of
// the list). Every file is written to a temporary name and renamed, so a
// crash leaves either the old file or the new one.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexo_target {

// Identities compare ignoring the letter case of ASCII letters, as the
// endpoints do.
std::string IdentityKey(const std::string& identity);

class TargetStore {
 public:
  explicit TargetStore(std::string directory);

  // Creates the directory when needed and loads what it holds; false (with
  // the reason) when it cannot be used.
  bool open(std::string& error);

  bool hasRegistry() const;
  std::string registry() const;
  // False when the identity has no stored resource.
  bool resource(const std::string& identity, std::string& out) const;

  typedef std::vector<std::pair<std::string, std::string>> SignatureList;
  SignatureList updatedSignatures() const;
  void setUpdatedSignature(const std::string& identity, const std::string& signature);

  struct Resource {
    bool present = false;
    std::string kept;
    // Set instead of kept, for changes applied at once: the caller's bytes,
    // which outlive the apply.
    std::string_view lent;
    std::string_view bytes() const {
      return lent.data() != nullptr ? lent : std::string_view(kept);
    }
  };
  // The changes of one transaction, applied together at its commit.
  struct Changes {
    bool hasRegistry = false;
    std::string registry;
    // Identity to resource; a missing resource removes the stored one.
    std::map<std::string, Resource> resources;
    std::vector<std::string> droppedSignatures;
    bool empty() const { return !hasRegistry && resources.empty() && droppedSignatures.empty(); }
  };
  // New resources, then the registry, then what it no longer lists; false
  // when a file cannot be written. A resource that cannot be written leaves
  // the store as it was.
  bool apply(const Changes& changes);

 private:
  std::string resourcePath(const std::string& identity) const;
  bool writeSignatures();

  std::string directory_;
  mutable std::mutex lock_;
  bool hasRegistry_ = false;
  std::string registry_;
  SignatureList signatures_;
};

// Writes the file through a temporary name in the same directory.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace vexo_target

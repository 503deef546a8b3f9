// The system symbol table: a registry of our own that tests fill and empty.
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "platform/hooks.h"
#include "platform/vxworks.h"

struct PlatformSymbolTable {
  std::mutex lock;
  std::map<std::string, void*> symbols;
};

namespace {
PlatformSymbolTable& theTable() {
  // Never destroyed: static destructors of other files may still look up.
  static PlatformSymbolTable* table = new PlatformSymbolTable;
  return *table;
}
}  // namespace

extern "C" {
SYMTAB_ID sysSymTbl = &theTable();

STATUS symFindByName(SYMTAB_ID table, const char* name, char** value, SYM_TYPE* type) {
  if (table == nullptr || name == nullptr) {
    errno = EINVAL;
    return ERROR;
  }
  std::lock_guard<std::mutex> guard(table->lock);
  auto it = table->symbols.find(name);
  if (it == table->symbols.end()) {
    errno = ENOENT;
    return ERROR;
  }
  if (value != nullptr) *value = static_cast<char*>(it->second);
  if (type != nullptr) *type = 0;
  return OK;
}
}

namespace platform {

void registerSymbol(const std::string& name, void* address) {
  PlatformSymbolTable& table = theTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.symbols[name] = address;
}

void unregisterSymbol(const std::string& name) {
  PlatformSymbolTable& table = theTable();
  std::lock_guard<std::mutex> guard(table.lock);
  table.symbols.erase(name);
}

}  // namespace platform

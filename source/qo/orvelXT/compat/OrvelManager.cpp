/*
 * Starts the sockets and creates the classifieds object as asked; the destructor releases the
 * objects it holds before it calls OrvelSocketCleanup().
 */
#include "qo/orvelXT/compat/OrvelManager.h"

namespace ubr {

OrvelManager::OrvelManager(bool startSockets, bool createClassifieds, bool, bool)
    : started_(startSockets), classifieds_(nullptr), second_(nullptr) {
  if (started_) OrvelSocketStartup();
  if (createClassifieds) CreateOrvelClassifieds(&classifieds_);
}

OrvelManager::~OrvelManager() {
  if (second_ != nullptr) second_->Release();
  if (classifieds_ != nullptr) classifieds_->Release();
  if (started_) OrvelSocketCleanup();
}

}  // namespace ubr

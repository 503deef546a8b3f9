// A kernel mutex semaphore kept in an implementation block.
#pragma once

#include <cstdint>

class CQOMutex {
 public:
  CQOMutex();
  virtual ~CQOMutex();

  CQOMutex(const CQOMutex&) = delete;
  CQOMutex& operator=(const CQOMutex&) = delete;

 private:
  struct Impl;
  Impl* m_impl;
};

// The module's one mutex, made at load and gone at unload; nothing takes it.
extern CQOMutex g_InterLockedIncDec;

#pragma once
// Lowers the largest file this process may write, until the end of the scope: a store's write that
// would grow a file past it fails as on a full disk (root passes any permission, not this limit).

#include <sys/resource.h>

class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit m_before{};
};

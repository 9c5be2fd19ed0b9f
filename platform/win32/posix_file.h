#pragma once
// Small POSIX pieces the file stand-ins and the file layer share.
#include <sys/types.h>

#include <string>

namespace qv {

// open()/openat() without waiting (a FIFO's open would wait for its other end
// forever), close-on-exec; the descriptor then blocks as usual. -1 with errno
// set on failure.
int OpenNoWait(int dirfd, const char* path, int flags, mode_t mode = 0);

// The folder part of a POSIX path: "." when it has no '/', "/" for a file at the root.
std::string FolderOf(const std::string& path);

// Syncs the folder `folder` (relative to `dirfd`): a rename is durable only
// once its folder is on the disk. 0, or the errno of the failure. File
// systems that cannot sync a folder have nothing to flush, and succeed.
int SyncFolder(int dirfd, const char* folder);

}  // namespace qv

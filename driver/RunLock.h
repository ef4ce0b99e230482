#ifndef LANTHIX_DRIVER_RUNLOCK_H
#define LANTHIX_DRIVER_RUNLOCK_H

// Keeps two runs from writing their outputs into one working directory at
// once (the dictionary of one beside the scores of the other): an advisory
// lock on the file ".lanthix.lock" there, which holds its owner's process
// id, is held for the run and removed at its end. A run killed outright
// leaves the file unlocked, and the next run takes it over.
//
// The file is opened without following a link and never truncated unless
// it is a lock file of ours (empty, or a process id alone, with no other
// name): a link planted there must not let a run cut down the file it
// points to. A lock file that another name shares, or that holds anything
// else, is locked all the same and left as it is.
class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  // False, with a message on stderr, when another process holds the lock
  // (the message names it) or when ".lanthix.lock" is a link, a directory
  // or anything else but a regular file. Where the lock file cannot be made
  // (a directory that cannot be written, a file system without locks), the
  // run goes on unlocked: its own writes will say what fails.
  bool Acquire();
  void Release();

 private:
  int fd_ = -1;
  bool ours_ = false;  // whether the file holds our process id, to be removed at the end
};

#endif

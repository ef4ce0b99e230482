#ifndef LANTHIX_DRIVER_RUNLOCK_H
#define LANTHIX_DRIVER_RUNLOCK_H

// Keeps two runs from writing their outputs into one working directory at
// once (the dictionary of one beside the scores of the other): an advisory
// lock on the file ".lanthix.lock" there, which holds its owner's process
// id, is held for the run and removed at its end. A run killed outright
// leaves the file unlocked, and the next run takes it over.
class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock() { Release(); }

  // False, with a message on stderr naming the other run, when another
  // process holds the lock. Where the lock file cannot be made (a directory
  // that cannot be written, a file system without locks), the run goes on
  // unlocked: its own writes will say what fails.
  bool Acquire();
  void Release();

 private:
  int fd_ = -1;
};

#endif

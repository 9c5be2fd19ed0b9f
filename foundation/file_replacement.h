#pragma once
// Replacing a file safely: a new temporary file beside the file it replaces,
// written and flushed by the caller, then renamed over it in one step. What
// may be replaced, and what the replacement looks like, is decided here:
//
// - A name that is a symbolic link stands for the end of its chain of links:
//   that file is replaced, beside itself, and the links stay.
// - Only a regular file is replaced, or one is made where nothing is. A
//   folder, device, FIFO or socket at the end fails before anything is made.
// - The temporary file "QVL<n>.TMP" (n in hexadecimal from 1) is created for
//   its owner only (0600) and locked (an exclusive flock, held until the
//   rename is done; `flock -n` on it fails meanwhile), then given the
//   replaced file's owner, group and mode through its open descriptor (the
//   set-id bits just before the rename, as a write would clear them). Those
//   are taken once, from the file the links led to. A new file gets the mode
//   a plain create would give (0666 less the umask).
// - The final file's folder is opened once, when the name is resolved; the
//   temporary file is made, locked, renamed and synced in that folder, so a
//   folder on the way swapped for a link later cannot send the save elsewhere.
// - Once locked, the temporary file must still be the file at its name (an
//   instance judging leftovers may have removed it before the lock);
//   otherwise the next number is taken.
// - Just before the rename the final name must still hold the file resolved
//   at the start (same file, still regular, not write-protected), or still
//   nothing, and the temporary name the file written (its descriptor).
//   Anything else there fails the replacement (kChanged) and nothing is
//   replaced; the rename itself keeps to that: where there was nothing, a
//   rename that replaces nothing (or, on a file system without it, a link);
//   over a file, an exchange, undone when the name does not then hold the
//   file written or what came back is not the file resolved.
// - Replacements of the same file (by other instances too) take turns from
//   that look to the end of the rename: an exclusive flock of the file,
//   where it can be opened for reading. The wait for it ends 5 s after it
//   began: a lock held that long (by another program, exclusive or shared)
//   fails the replacement as kInUse, and nothing is changed. A write-
//   protected file fails before the wait, lock or not.
// - On a file system whose flock fails as unsupported (ENOLCK, EOPNOTSUPP,
//   EINVAL) replacements go without locks: no turns, the temporary file
//   unlocked, and no leftover removed (it cannot be told from the temporary
//   file of a save going on).
// - A failure says what failed and why; one that could not be undone says
//   where each file is.
// - Every "QVL<n>.TMP" of the folder an earlier run left is removed by a
//   save: our spelling, a regular file of the process's user, not locked (its
//   lock can be taken at once), and changed outside this run (before the
//   program started, or stamped later than now, which no write of this run
//   can be). Any other entry at a number is left alone and the next number
//   tried, and so is a file not ours that a failed replacement of this
//   process found or left under its temporary name.
// - Once the rename is done the replacement has happened; a folder that
//   cannot then be synced is reported apart (SyncFailed), not as a failure.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/file_base.h"
#include "foundation/shared_string.h"

namespace qv {

class FileReplacement {
 public:
  enum class Step : uint32_t {
    kNone,
    kFollowLink,  // a link in the chain cannot be followed
    kNotAFile,    // the end of the chain is no regular file
    kTempName,    // every temporary number is taken
    kTempFile,    // the temporary file cannot be made
    kRename,      // the rename over the final file failed
    kChanged,     // the final name no longer holds the file resolved at the start
    kInUse,       // another program held the final file's lock all through the wait
  };

  FileReplacement() = default;
  // A temporary file not renamed is removed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Finds the file `name` finally stands for and whether it may be replaced,
  // and opens its folder (a folder that cannot be opened fails as kTempFile).
  bool Prepare(const SharedString& name);
  // Creates the locked temporary file beside the final file; `file` becomes a
  // buffered read-write file over it.
  bool CreateTemporary(FileRef& file, uint32_t bufferSize);
  // Renames the temporary file over the final file, then syncs the folder.
  // The caller has written and flushed it (and may have released `file`: the
  // lock is held here). On failure the temporary file is removed.
  bool Commit();
  // Removes the temporary file (the save failed before Commit).
  void Abandon();

  // What failed, with the system error (a Win32 code) and its text.
  Step FailedStep() const { return m_failed; }
  uint32_t ErrorCode() const { return m_error; }
  SharedString Reason() const { return m_reason; }
  // The system's own text for the error behind the failure ("Permission
  // denied"); empty when no system call failed (a FIFO at the name).
  SharedString SystemReason() const;
  // After a successful Commit: the folder could not be synced (the rename is
  // done but may not be on the disk yet); its reason.
  bool SyncFailed() const { return m_syncFailed; }
  SharedString SyncReason() const { return m_syncReason; }
  // The file replaced and the temporary file's name.
  const std::string& FinalPath() const { return m_final; }
  const std::string& TemporaryPath() const { return m_temp; }

 private:
  bool Fail(Step step, int error);
  bool Fail(Step step, const char* reason);
  bool FailRename(int error);
  bool GiveIdentity(int fd);
  bool TakeNumber(const char* name, bool mayReclaim, bool* fatal);
  bool FailChanged(const std::string& reason, int error = 0);
  bool FailPlacing(int error);
  bool ConfirmFinalName();
  bool ConfirmTemporary();
  bool WriteProtectedAtName() const;
  bool HoldsOurs(const char* name) const;
  bool ExchangeOver();
  bool PlaceNew();
  bool LinkNew();
  bool RenameChecked();
  void Release();

  std::string m_final;
  std::string m_leaf;  // the final file's name in its folder
  int m_dir = -1;      // the final file's folder, held from Prepare on
  int m_held = -1;     // the final file itself (read-only, else O_PATH), held as long
  bool m_exists = false;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  mode_t m_mode = 0;
  std::string m_temp;
  std::string m_tempLeaf;
  int m_lock = -1;  // the temporary file's descriptor, which holds its lock
  Step m_failed = Step::kNone;
  uint32_t m_error = 0;
  int m_errno = 0;
  SharedString m_reason;
  bool m_syncFailed = false;
  SharedString m_syncReason;
};

// Tests and the program's test-only controls: called at each point of a
// replacement where the file system may change under it, with the final path
// (kResolved) or the temporary file's path. kLocked comes before the temporary file gets the final file's
// identity; kBeforeRename before the final name is looked at again (in the
// turn), kRenaming after that look, just before the rename itself, kRenamed
// after it, before what it did is looked at.
enum class ReplacementPoint { kResolved, kCreated, kLocked, kBeforeRename, kRenaming, kRenamed };
void SetReplacementSeam(std::function<void(ReplacementPoint point, const std::string& path)> seam);

// Tests only: every rename and link of a replacement first asks `standIn`
// (with the names inside the folder), which returns 0 to let it run or an
// errno value to fail it with.
enum class RenameCall { kExchange, kNoReplace, kPlain, kLink };
void SetRenameStandIn(std::function<int(RenameCall call, const std::string& from, const std::string& to)> standIn);

// Tests only: every flock of a replacement first asks `standIn`, which
// returns 0 to let it run or an errno value to fail it with.
void SetLockStandIn(std::function<int(int fd, int operation)> standIn);

// Tests only: how long a replacement waits for the lock of the file it
// replaces (5 s unless set); returns the wait it replaces.
std::chrono::milliseconds SetTurnWait(std::chrono::milliseconds wait);

// Tests only: the clock the wait for that lock reads (null: the steady clock).
void SetTurnClock(std::function<std::chrono::steady_clock::time_point()> clock);

}  // namespace qv

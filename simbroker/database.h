// SQLite access for the simulated broker: one connection, prepared
// statements only (every value is bound, never pasted into SQL text).
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk::sim {

class Database;

class Statement {
 public:
  // A statement of the trading store: its writes count for the database's
  // write-fault hook.
  Statement(Database& db, const char* sql);
  // A statement outside the hook (accounts and their logins).
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Binds by position, from 1.
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, int64_t value);
  Statement& BindBlob(int index, const void* data, size_t size);
  // SQLITE_ROW: a row is there; SQLITE_DONE: finished; anything else: error.
  int Step();
  // Step() until done; true without an error.
  bool Run();
  std::string Text(int column) const;
  int64_t Int(int column) const;
  int columns() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }
  std::string Blob(int column) const;
  void Reset();

 private:
  sqlite3_stmt* stmt_ = nullptr;
  Database* owner_ = nullptr;  // set for statements under the write-fault hook
  bool stepped_ = false;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating) the file; ":memory:" for a private in-memory database.
  // A file is held for this object alone (a lock beside SQLite's own): a
  // second broker process on the same file is refused with a clear error.
  // Every COMMIT is durable before it returns (synchronous FULL: the
  // write-ahead log reaches the disk), until GroupCommits says otherwise.
  bool Open(const std::string& path, std::string& error);

  // Group commits (one thread serving many requests): while on, a COMMIT
  // hands its transaction to the write-ahead log without waiting for the
  // disk, and Sync makes every commit so far durable with one sync. The
  // caller tells nobody of a commit before the Sync that follows it. The log
  // is folded into the database file only by Sync, with every sync that
  // needs (so a crash of the machine never loses a synced commit). False
  // when the database is not a file in WAL mode: then every COMMIT stays
  // durable by itself. Off again: one last Sync and back to the default.
  bool GroupCommits(bool on);
  // Something was committed since the last Sync.
  bool Unsynced() const { return unsynced_.load(); }
  // Makes every commit so far durable. Once a sync has failed, every later
  // one fails too: what the disk refused once cannot be trusted as written.
  bool Sync(std::string& error);
  // Test hook: syncs fail from now on (false: they work again). A test's
  // thread sets it while the loop syncs, hence the atomics.
  void FailSyncs(bool fail) {
    failSyncs_ = fail;
    if (!fail) syncBroken_ = false;
  }
  // Runs fixed SQL text (schema); never used with outside values.
  bool Exec(const char* sql, std::string& error);
  sqlite3* handle() const { return db_; }
  std::string LastError() const;
  // Rows changed by the last write.
  int Changes() const { return db_ ? sqlite3_changes(db_) : 0; }

  // Write-fault hook for tests: counting from now, the `nth` write (a
  // statement of the trading store that changes data, or a COMMIT) and the
  // `count - 1` writes after it fail as they would on a failing disk; a
  // negative `count` makes every write from the nth on fail, as after a
  // crash. FailWrites(0) clears the hook. Rolling back never fails.
  void FailWrites(int64_t nth, int64_t count = 1);
  // Writes counted since the database was opened.
  int64_t writes() const { return writes_; }
  // Counts one write; false when the hook makes it fail.
  bool CountWrite();

 private:
  friend class Transaction;
  int ExecCode(const std::string& sql);

  void Close();
  void Checkpoint();

  sqlite3* db_ = nullptr;
  int lockFd_ = -1;  // the file's lock against other processes
  bool grouping_ = false;
  std::atomic<bool> unsynced_{false};
  std::atomic<int> walFrames_{0};
  std::atomic<bool> failSyncs_{false}, syncBroken_{false};
  int depth_ = 0;  // open transactions: the outermost is BEGIN, inner ones savepoints
  int64_t writes_ = 0;
  int64_t failFrom_ = 0, failTo_ = 0;  // writes numbered [from, to) fail; to < 0: no end
  bool faulted_ = false;               // the last failure came from the hook
};

// A unit of work that is stored whole or not at all. The outermost
// transaction runs BEGIN IMMEDIATE ... COMMIT; a transaction opened inside
// another one is a savepoint, so a part can keep its own rule ("this must
// be whole") while the caller decides what reaches the disk. Only the
// outermost Commit makes the work durable: tell nobody of it before then.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();  // rolls back what was not committed
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // False when the transaction could not begin.
  bool ok() const { return open_; }
  // Stores the work. A failed COMMIT is retried while the database is
  // busy; when it still fails, the work is rolled back and false returned,
  // so the store holds what it held before.
  bool Commit();

 private:
  void Rollback();

  Database& db_;
  std::string savepoint_;  // empty for the outermost transaction
  bool open_ = false;
};

}  // namespace vk::sim

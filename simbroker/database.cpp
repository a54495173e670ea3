#include "simbroker/database.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <thread>

namespace vk::sim {

Statement::Statement(Database& db, const char* sql) : Statement(db.handle(), sql) { owner_ = &db; }

Statement::Statement(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, std::string_view text) {
  if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
  if (stmt_) sqlite3_bind_blob(stmt_, index, data, static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}

int Statement::Step() {
  if (!stmt_) return SQLITE_MISUSE;
  // A write is counted once, when it first runs.
  if (owner_ && !stepped_ && !sqlite3_stmt_readonly(stmt_) && !owner_->CountWrite()) return SQLITE_IOERR;
  stepped_ = true;
  return sqlite3_step(stmt_);
}

bool Statement::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE;
}

std::string Statement::Text(int column) const {
  if (!stmt_) return {};
  const unsigned char* t = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

int64_t Statement::Int(int column) const { return stmt_ ? sqlite3_column_int64(stmt_, column) : 0; }

std::string Statement::Blob(int column) const {
  if (!stmt_) return {};
  const void* b = sqlite3_column_blob(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return b ? std::string(static_cast<const char*>(b), static_cast<size_t>(n)) : std::string();
}

void Statement::Reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  stepped_ = false;
}

namespace {

// The write-ahead log is folded into the database file once it holds this
// many pages (about 16 MiB).
constexpr int kCheckpointFrames = 4096;

}  // namespace

Database::~Database() { Close(); }

void Database::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
  grouping_ = false;
  unsynced_ = false;
  // Only after SQLite has let go of the file: closing a descriptor of it
  // drops every POSIX lock this process holds on it.
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
}

bool Database::Open(const std::string& path, std::string& error) {
  Close();
  depth_ = 0;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // The database holds every account: a new file is the owner's alone, and
  // SQLite gives its journal and WAL files the same mode.
  if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
    // Two brokers on one file would each believe their own view of orders
    // and funds. flock is apart from SQLite's own (POSIX) locks and ends
    // with the process, however it ends.
    lockFd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd_ < 0) {
      error = "cannot open the database " + path + ": " + std::strerror(errno);
      return false;
    }
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
      error = errno == EWOULDBLOCK ? "the database " + path + " is in use by another broker process"
                                   : "cannot lock the database " + path + ": " + std::strerror(errno);
      Close();
      return false;
    }
  }
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    Close();
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);
  // An order answered "Y" must outlive a crash of the process and of the
  // machine: in WAL mode, FULL syncs the log at every commit.
  return Exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", error);
}

bool Database::GroupCommits(bool on) {
  if (!db_) return false;
  if (!on) {
    if (!grouping_) return true;
    std::string error;
    Sync(error);
    grouping_ = false;
    sqlite3_wal_autocheckpoint(db_, 1000);  // SQLite's own hook again
    ExecCode("PRAGMA synchronous = FULL");
    return true;
  }
  Statement mode(db_, "PRAGMA journal_mode");
  if (!mode.ok() || mode.Step() != SQLITE_ROW || mode.Text(0) != "wal") return false;
  // The hook replaces SQLite's automatic checkpoints: Sync folds the log in.
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3*, const char*, int frames) {
        auto* d = static_cast<Database*>(self);
        d->walFrames_.store(frames);
        d->unsynced_.store(true);
        return SQLITE_OK;
      },
      this);
  grouping_ = ExecCode("PRAGMA synchronous = OFF") == SQLITE_OK;
  return grouping_;
}

bool Database::Sync(std::string& error) {
  if (!grouping_ || !unsynced_.exchange(false)) return true;
  if (failSyncs_) syncBroken_ = true;
  if (syncBroken_) {
    unsynced_ = true;
    error = "an earlier sync of the write-ahead log failed";
    return false;
  }
  sqlite3_mutex_enter(sqlite3_db_mutex(db_));
  sqlite3_file* wal = nullptr;
  int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal);
  if (rc == SQLITE_OK && wal && wal->pMethods) rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL);
  else rc = SQLITE_IOERR;
  sqlite3_mutex_leave(sqlite3_db_mutex(db_));
  if (rc != SQLITE_OK) {
    syncBroken_ = true;
    unsynced_ = true;
    error = "sync of the write-ahead log failed (" + std::string(sqlite3_errstr(rc)) + ")";
    return false;
  }
  if (walFrames_.load() >= kCheckpointFrames && depth_ == 0) Checkpoint();
  return true;
}

// Copies the log into the database file with SQLite's full syncs (log
// before, database file after), so the log may then start over.
void Database::Checkpoint() {
  ExecCode("PRAGMA synchronous = FULL");
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  ExecCode("PRAGMA synchronous = OFF");
  walFrames_ = 0;
}

bool Database::Exec(const char* sql, std::string& error) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    error = msg ? msg : "sqlite error";
    sqlite3_free(msg);
    return false;
  }
  return true;
}

int Database::ExecCode(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

std::string Database::LastError() const {
  if (faulted_) return "write failed (fault hook)";
  return db_ ? sqlite3_errmsg(db_) : "not open";
}

void Database::FailWrites(int64_t nth, int64_t count) {
  if (nth <= 0 || count == 0) {
    failFrom_ = failTo_ = 0;
    return;
  }
  failFrom_ = writes_ + nth;
  failTo_ = count < 0 ? -1 : failFrom_ + count;
}

bool Database::CountWrite() {
  int64_t n = ++writes_;
  faulted_ = failFrom_ > 0 && n >= failFrom_ && (failTo_ < 0 || n < failTo_);
  return !faulted_;
}

Transaction::Transaction(Database& db) : db_(db) {
  if (db_.depth_ == 0) {
    open_ = db_.ExecCode("BEGIN IMMEDIATE") == SQLITE_OK;
  } else {
    savepoint_ = "unit" + std::to_string(db_.depth_);
    open_ = db_.ExecCode("SAVEPOINT " + savepoint_) == SQLITE_OK;
  }
  if (open_) ++db_.depth_;
}

Transaction::~Transaction() {
  if (open_) Rollback();
}

void Transaction::Rollback() {
  if (savepoint_.empty()) {
    // A failed COMMIT may already have ended the transaction.
    if (!sqlite3_get_autocommit(db_.handle())) db_.ExecCode("ROLLBACK");
  } else {
    db_.ExecCode("ROLLBACK TO " + savepoint_);
    db_.ExecCode("RELEASE " + savepoint_);
  }
  open_ = false;
  --db_.depth_;
}

bool Transaction::Commit() {
  if (!open_) return false;
  if (!savepoint_.empty()) {
    if (db_.ExecCode("RELEASE " + savepoint_) != SQLITE_OK) {
      Rollback();
      return false;
    }
    open_ = false;
    --db_.depth_;
    return true;
  }
  if (!db_.CountWrite()) {
    Rollback();
    return false;
  }
  // COMMIT answers SQLITE_BUSY while a reader holds the database; the
  // transaction stays open then and the COMMIT can be repeated.
  int rc = db_.ExecCode("COMMIT");
  for (int attempt = 0; (rc & 0xff) == SQLITE_BUSY && attempt < 5; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 << attempt));
    rc = db_.ExecCode("COMMIT");
  }
  if (rc != SQLITE_OK) {
    Rollback();
    return false;
  }
  open_ = false;
  --db_.depth_;
  return true;
}

}  // namespace vk::sim

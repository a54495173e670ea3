// SQLite access for the simulated broker: one connection, prepared
// statements only (every value is bound, never pasted into SQL text).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vk::sim {

class Statement {
 public:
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
  std::string Blob(int column) const;
  void Reset();

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (creating) the file; ":memory:" for a private in-memory database.
  bool Open(const std::string& path, std::string& error);
  // Runs fixed SQL text (schema); never used with outside values.
  bool Exec(const char* sql, std::string& error);
  sqlite3* handle() const { return db_; }
  std::string LastError() const;

 private:
  sqlite3* db_ = nullptr;
};

// Runs a transaction: BEGIN IMMEDIATE, then COMMIT or ROLLBACK.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  bool Commit();

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace vk::sim

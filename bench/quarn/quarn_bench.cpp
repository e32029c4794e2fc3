// Workloads of the program's storage, each run against the box store and against SQLite:
//   Fill10k      10,000 puts of ~300-byte records into one box, then a reopen
//   Rewrite2MB   one 2 MB value (the whole task list) rewritten 100 times
//   Open60MB     opening a 60 MB box made mostly of dead frames
//   Get100k      100,000 random gets from a box of 10,000 records
#include <quarn/binary_writer_impl.h>
#include <quarn/quarn.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A temporary directory that lives as long as the object. Declare it before the stores and
// connections that use it, so that they are destroyed first and the directory is removed last.
class Scratch {
public:
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "quarn-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's own writable
        // buffer, which then holds the real path.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~Scratch() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string keyOf(int i)
{
    return "task-" + std::to_string(i);
}

// Returns exactly size bytes, provided the opening text fits: letters are added up to size - 2 and
// the closing quote and brace fill the rest. The letters depend on position and index; for i = 0
// the opening has 20 characters, so the first letter is 'a' + 140 % 26 = 'k'. size must be at
// least 2, because the subtraction is unsigned.
std::string record(int i, size_t size = 300)
{
    std::string s = "{\"uid\":\"" + std::to_string(i) + "\",\"title\":\"";
    while (s.size() < size - 2) {
        s += char('a' + (s.size() * 7 + size_t(i)) % 26);
    }
    return s + "\"}";
}

// Call it right after the SQLite call it tests, since sqlite3_errmsg describes the latest call on
// the connection. Stepping a finished write returns SQLITE_DONE, hence the third parameter.
void check(int rc, sqlite3* db, int expected = SQLITE_OK)
{
    if (rc != expected) {
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
}

struct Sql {
    explicit Sql(const std::string& path)
    {
        check(sqlite3_open(path.c_str(), &db), db);
        exec("PRAGMA journal_mode=WAL");
        // In WAL mode with NORMAL, a commit appends to the log without waiting for a disk sync;
        // syncs come at checkpoints.
        exec("PRAGMA synchronous=NORMAL");
        // WITHOUT ROWID keeps each value in the primary key's own tree, so a lookup by key needs
        // one search. The table has to exist before the statements below are prepared against it.
        exec("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v BLOB) WITHOUT ROWID");
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", -1, &put, nullptr), db);
        check(sqlite3_prepare_v2(db, "SELECT v FROM kv WHERE k = ?", -1, &get, nullptr), db);
    }
    ~Sql()
    {
        // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any of them is still
        // open.
        sqlite3_finalize(put);
        sqlite3_finalize(get);
        sqlite3_close(db);
    }
    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
    void set(const std::string& k, const std::string& v)
    {
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. That holds here because
        // k and v outlive the step in this same call, and the next call binds new ones before it
        // steps.
        sqlite3_bind_text(put, 1, k.data(), int(k.size()), SQLITE_STATIC);
        sqlite3_bind_blob(put, 2, v.data(), int(v.size()), SQLITE_STATIC);
        check(sqlite3_step(put), db, SQLITE_DONE);
        sqlite3_reset(put);
    }
    // An absent key gives an empty string, the same as an empty value.
    std::string value(const std::string& k)
    {
        sqlite3_bind_text(get, 1, k.data(), int(k.size()), SQLITE_STATIC);
        std::string out;
        if (sqlite3_step(get) == SQLITE_ROW) {
            out.assign(static_cast<const char*>(sqlite3_column_blob(get, 0)), size_t(sqlite3_column_bytes(get, 0)));
        }
        // The reset ends the validity of the column's memory, so the bytes are copied into out
        // before it.
        sqlite3_reset(get);
        return out;
    }
    // Walks all rows and returns the summed length of the values, without the keys.
    int64_t scanAll()
    {
        sqlite3_stmt* all = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT k, v FROM kv", -1, &all, nullptr), db);
        int64_t bytes = 0;
        while (sqlite3_step(all) == SQLITE_ROW) {
            bytes += sqlite3_column_bytes(all, 1);
        }
        sqlite3_finalize(all);
        return bytes;
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* get = nullptr;
};

// Reads the result at once, without waiting, so it depends on the open being finished when the
// call returns. The callers build their store on an InlineScheduler for this.
std::shared_ptr<quarn::BoxImpl> openBox(quarn::QuarnImpl& store, const std::string& name)
{
    auto opened = store.openBox(name);
    if (!opened.result().ok()) {
        throw std::runtime_error(opened.result().error().toString());
    }
    return opened.result().value();
}

// A write that is still pending counts as failed, so each put is known to be complete before the
// next starts.
void requireOk(const quarn::Future<quarn::Void>& f)
{
    if (!f.isReady() || !f.result().ok()) {
        throw std::runtime_error("write failed");
    }
}

// (a)
void Quarn_Fill10k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Scratch dir;
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl store(scheduler);
        store.init(dir.path());
        state.ResumeTiming();
        auto box = openBox(store, "dbdeadline");
        for (int i = 0; i < 10000; ++i) {
            requireOk(box->put(keyOf(i), record(i)));
        }
        // Closed first, so that the second open has to load the box again.
        box->close();
        box = openBox(store, "dbdeadline");
        benchmark::DoNotOptimize(box->length().value());
        box->close();
    }
}

void SQLite_Fill10k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Scratch dir;
        state.ResumeTiming();
        const std::string path = dir.path() + "/db.sqlite";
        {
            // The block ends the first connection before the reopen. With no BEGIN here, each set
            // is a transaction of its own, the counterpart of the single puts above.
            Sql sql(path);
            for (int i = 0; i < 10000; ++i) {
                sql.set(keyOf(i), record(i));
            }
        }
        Sql reopened(path);
        benchmark::DoNotOptimize(reopened.scanAll());
    }
}

// (b)
void Quarn_Rewrite2MB(benchmark::State& state)
{
    const std::string big = record(1, 2 * 1024 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        Scratch dir;
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl store(scheduler);
        store.init(dir.path());
        auto box = openBox(store, "dbdeadline");
        state.ResumeTiming();
        // All puts replace the same key, so after 100 rounds only the last 2 MB value is live.
        for (int i = 0; i < 100; ++i) {
            requireOk(box->put("deadlineList", big));
        }
        state.PauseTiming();
        box->close();
        // Timing must run again at the end of the body, because the next pass begins by pausing
        // it.
        state.ResumeTiming();
    }
}

void SQLite_Rewrite2MB(benchmark::State& state)
{
    const std::string big = record(1, 2 * 1024 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        Scratch dir;
        // Held by pointer so that reset can close the database while the timer is paused.
        auto sql = std::make_unique<Sql>(dir.path() + "/db.sqlite");
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) {
            sql->set("deadlineList", big);
        }
        state.PauseTiming();
        sql.reset();
        state.ResumeTiming();
    }
}

// (c) 20,000 puts of ~3 KB over 500 keys: 60 MB of which 1.5 MB is live.
constexpr int kHistoryPuts = 20000;
// 20,000 puts over 500 keys are 40 per key; the last 500 puts are the live ones.
constexpr int kHistoryKeys = 500;

void Quarn_Open60MB(benchmark::State& state)
{
    Scratch dir;
    {
        quarn::TypeRegistryImpl registry;
        registry.registerInternalAdapters();
        quarn::BinaryWriterImpl writer(registry, 64 << 20);
        for (int i = 0; i < kHistoryPuts; ++i) {
            // The frames are written straight to a file image instead of through a box, so all
            // 20,000 are in it, the replaced ones too.
            writer.writeFrame(quarn::Frame::put(keyOf(i % kHistoryKeys), record(i, 3000)));
        }
        // The name must be the box name plus .quarn for openBox to find it. The unnamed stream
        // closes at the end of this statement, so the size read next is complete.
        std::ofstream(dir.path() + "/dbdeadline.quarn", std::ios::binary) << writer.toBytes();
    }
    state.counters["file_MB"] = double(fs::file_size(dir.path() + "/dbdeadline.quarn")) / 1e6;
    for (auto _ : state) {
        quarn::InlineScheduler scheduler;
        quarn::QuarnImpl store(scheduler);
        store.init(dir.path());
        auto box = openBox(store, "dbdeadline");
        benchmark::DoNotOptimize(box->length().value());
        state.PauseTiming();
        box->close();
        state.ResumeTiming();
    }
}

void SQLite_Open60MB(benchmark::State& state)
{
    Scratch dir;
    const std::string path = dir.path() + "/db.sqlite";
    {
        Sql sql(path);
        // One transaction for the untimed setup spares 20,000 separate commits. Leaving the block
        // closes the last connection, which moves the log into the database file.
        sql.exec("BEGIN");
        for (int i = 0; i < kHistoryPuts; ++i) {
            sql.set(keyOf(i % kHistoryKeys), record(i, 3000));
        }
        sql.exec("COMMIT");
    }
    for (auto _ : state) {
        // Opening and reading every live row, as the box store does when it opens.
        Sql sql(path);
        benchmark::DoNotOptimize(sql.scanAll());
    }
}

// (d)
void Quarn_Get100k(benchmark::State& state)
{
    Scratch dir;
    quarn::InlineScheduler scheduler;
    quarn::QuarnImpl store(scheduler);
    store.init(dir.path());
    auto box = openBox(store, "dbdeadline");
    std::vector<std::pair<quarn::Key, quarn::Value>> entries;
    for (int i = 0; i < 10000; ++i) {
        entries.emplace_back(keyOf(i), record(i));
    }
    requireOk(box->putAll(std::move(entries)));
    // The fixed seed gives both stores the same key sequence. The key strings are built ahead, so
    // the timed loop holds only lookups.
    std::mt19937 random(7);
    std::vector<std::string> keys;
    for (int i = 0; i < 100000; ++i) {
        keys.push_back(keyOf(int(random() % 10000)));
    }
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& k : keys) {
            auto v = box->get(quarn::Key(k));
            // The value can be read without a check for absence, because the keys are drawn from
            // the 10,000 just stored. The sum is 100,000 x 300 = 30,000,000 bytes.
            bytes += v.value()->as<std::string>()->size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    box->close();
}

void SQLite_Get100k(benchmark::State& state)
{
    Scratch dir;
    Sql sql(dir.path() + "/db.sqlite");
    sql.exec("BEGIN");
    for (int i = 0; i < 10000; ++i) {
        sql.set(keyOf(i), record(i));
    }
    sql.exec("COMMIT");
    std::mt19937 random(7);
    std::vector<std::string> keys;
    for (int i = 0; i < 100000; ++i) {
        keys.push_back(keyOf(int(random() % 10000)));
    }
    for (auto _ : state) {
        size_t bytes = 0;
        for (const auto& k : keys) {
            // value() copies the record out of SQLite's memory, and that copy is part of the
            // measured lookup.
            bytes += sql.value(k).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

}  // namespace

// Fixed counts keep the library from repeating the costly workloads to find its own; the two
// stores of a pair use the same count.
BENCHMARK(Quarn_Fill10k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SQLite_Fill10k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Quarn_Rewrite2MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SQLite_Rewrite2MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Quarn_Open60MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SQLite_Open60MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Quarn_Get100k)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(SQLite_Get100k)->Unit(benchmark::kMillisecond)->Iterations(10);

#ifndef MIRAVET_BENCHMARK_BUNDLE
BENCHMARK_MAIN();
#endif

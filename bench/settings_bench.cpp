// Settings reads and writes per second against a real store file in a temporary folder.
// Writes are bound by the sync of every commit, so their figure depends on the disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/linux/system/sqlite_hive.h"
#include "shared/utf16.h"
#include "services/settings_store.h"

namespace orv {
namespace {

constexpr int kNames = 64;

class BenchStore {
 public:
  // If mkdtemp fails, dir_ stays empty and hive_ null, so callers must check hive() before using
  // it.
  BenchStore() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orv-settings-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the mutable string.
    if (mkdtemp(pattern.data())) {
      dir_ = pattern;
      hive_ = SqliteHive::Open(dir_ + "/settings.db");
    }
  }
  ~BenchStore() {
    // Members are destroyed only after this body, so without the reset the folder would be removed
    // while the store still holds its file.
    hive_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  SqliteHive* hive() const { return hive_.get(); }

 private:
  std::string dir_;
  std::unique_ptr<SqliteHive> hive_;
};

// The index wraps: 63 gives Setting63 and 64 gives Setting0 again, so reads stay within the names
// stored beforehand.
std::u16string NameOf(int i) {
  return u"Setting" + IntToText(i % kNames);
}

void BM_WriteSetting(benchmark::State& state) {
  BenchStore store;
  if (!store.hive()) {
    state.SkipWithError("no store could be opened");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    bool ok = WriteSetting(*store.hive(), NameOf(i), u"value number " + IntToText(i));
    if (!ok) state.SkipWithError("write failed");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall-clock time counts the wait for the disk, which CPU time would largely miss.
BENCHMARK(BM_WriteSetting)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadSetting(benchmark::State& state) {
  BenchStore store;
  if (!store.hive()) {
    state.SkipWithError("no store could be opened");
    return;
  }
  // Filling happens before the state loop, so it is not timed.
  for (int i = 0; i < kNames; ++i) {
    WriteSetting(*store.hive(), NameOf(i), u"a stored setting value 漢字 " + IntToText(i));
  }
  int i = 0;
  for (auto _ : state) {
    std::u16string text = ReadSetting(*store.hive(), NameOf(i++));
    // Keeps the compiler from discarding the unused result.
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadSetting)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace orv

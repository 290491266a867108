// In-process costs: a call through the dispatch table, and SplitText.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/orv_dispatch.h"
#include "bridge/service_calls.h"
#include "services/split_text.h"
#include "../tests/unit/page_handler_doubles.h"
#include "../tests/unit/service_doubles.h"
#include "../tests/unit/test_doubles.h"

namespace orv {
namespace {

// Two of the benchmarks put the same test doubles behind a TOrvExternal and time Invoke: one calls
// a member by name and gets through to a handler, the other calls by number with a null argument.
// The third times SplitText on generated, comma-separated fields. All set-up stands before the
// timed loop, and each result goes to DoNotOptimize so that the compiler can't drop the work.
void BM_DispatchForwardedCall(benchmark::State& state) {
  test::TempDir tmp;
  test::FakeFolders folders(tmp.upath());
  test::MemoryHive hive;
  test::FakeHttpTransfer http;
  test::FakeFileDialogs dialogs;
  test::FakeProgramStart programs;
  ServiceCalls services(folders, http, dialogs, programs);
  test::FakePageHandlers handlers;
  // The handler only tests for an empty string, so nearly all the measured time is the dispatch.
  handlers.form = [](const std::u16string& f) { return Variant(!f.empty()); };
  TOrvExternal external{.hive = hive, .folders = folders, .services = services};
  handlers.Attach(external);
  std::vector<Variant> args{Variant(u"pin")};
  for (auto _ : state) {
    CallOutcome out = Invoke(external, u"orvform", args);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchForwardedCall);

void BM_DispatchTypeMismatchRefusal(benchmark::State& state) {
  test::TempDir tmp;
  test::FakeFolders folders(tmp.upath());
  test::MemoryHive hive;
  test::FakeHttpTransfer http;
  test::FakeFileDialogs dialogs;
  test::FakeProgramStart programs;
  ServiceCalls services(folders, http, dialogs, programs);
  TOrvExternal external{.hive = hive, .folders = folders, .services = services};
  std::vector<Variant> args{Variant::Null()};
  for (auto _ : state) {
    CallOutcome out = Invoke(external, int32_t{201}, args);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchTypeMismatchRefusal);

void BM_SplitText(benchmark::State& state) {
  std::u16string text;
  // Each field is seven characters, "field", the last digit of i and a comma: i = 12 gives
  // "field2,".
  for (int i = 0; i < state.range(0); ++i) text += u"field" + std::u16string(1, u'0' + i % 10) + u",";
  for (auto _ : state) {
    auto items = SplitText(text, u",");
    benchmark::DoNotOptimize(items);
  }
  // A char16_t is two bytes, so 10 fields count as 140 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size() * 2));
}
BENCHMARK(BM_SplitText)->Arg(10)->Arg(1000);

}  // namespace
}  // namespace orv

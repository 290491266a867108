#include "app/page_config.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation_error.h"
#include "platform/utf16.h"
#include "services/integers.h"
#include "services/split_text.h"

namespace orv {

namespace {

constexpr std::array<std::pair<std::u16string_view, uint32_t>, 24> kColorNames{{
    {u"clBlack", 0x000000},  {u"clMaroon", 0x000080},     {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},  {u"clNavy", 0x800000},       {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},   {u"clGray", 0x808080},       {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},    {u"clLime", 0x00FF00},       {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},   {u"clFuchsia", 0xFF00FF},    {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},  {u"clMoneyGreen", 0xC0DCC0}, {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},  {u"clMedGray", 0xA4A0A0},    {u"clLtGray", 0xC0C0C0},
    {u"clDkGray", 0x808080}, {u"clBtnFace", 0xF0F0F0},    {u"clWindow", 0xFFFFFF},
}};

int32_t Item(const std::vector<std::u16string>& items, size_t index) {
  if (index >= items.size()) {
    throw AutomationError(kUnexpected, "List index out of bounds (" + std::to_string(index) + ")");
  }
  std::optional<int32_t> v = ReadIntStrict(items[index]);
  if (!v) {
    throw AutomationError(kUnexpected,
                          "'" + Utf16ToUtf8(items[index]) + "' is not a valid integer value");
  }
  return *v;
}

// Half of the difference, rounded to the nearest integer with halves to even.
int32_t Centre(int32_t outer, int32_t inner) {
  return static_cast<int32_t>(std::nearbyint((static_cast<double>(outer) - inner) / 2.0));
}

// Sums and differences with the page's numbers wrap round in 32 bits, as the window system's
// coordinates do, instead of overflowing.
int32_t Wrapped(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<uint32_t> ReadColor(std::u16string_view text) {
  for (const auto& [name, bgr] : kColorNames) {
    if (EqualsIgnoreAsciiCase(text, name)) return bgr;
  }
  if (std::optional<int32_t> v = ReadIntStrict(text)) return static_cast<uint32_t>(*v);
  return std::nullopt;
}

PageConfig ReadPageConfig(std::u16string_view text, const ScreenSize& screen) {
  std::vector<std::u16string> items = SplitText(text, u";");
  PageConfig c;
  TOffset& r = c.offset;
  r.NormalWidth = Item(items, 0);
  r.NormalLeft = Centre(screen.width, r.NormalWidth);
  r.NormalHeight = Item(items, 1);
  r.NormalTop = Centre(screen.height, r.NormalHeight);
  r.MinWidth = Item(items, 2);
  r.MinHeight = Item(items, 3);
  r.MinLeft = Wrapped(int64_t{Item(items, 4)} + screen.width);
  r.MinTop = Item(items, 5);
  if (items.size() <= 6) throw AutomationError(kUnexpected, "List index out of bounds (6)");
  std::optional<uint32_t> color = ReadColor(items[6]);
  if (!color) {
    throw AutomationError(kUnexpected,
                          "'" + Utf16ToUtf8(items[6]) + "' is not a valid colour value");
  }
  c.color = *color;
  r.FrameWidth = Item(items, 7);
  r.CornerSize = Item(items, 8);
  if (items.size() > 10) {
    r.SmallWidth = Item(items, 9);
    r.SmallLeft = Wrapped(int64_t{screen.width} - r.SmallWidth);
    r.SmallHeight = Item(items, 10);
    r.SmallTop = Centre(screen.work_area_height, r.SmallHeight);
  }
  return c;
}

void ApplyStoredGeometry(TOffset& o, std::u16string_view stored) {
  std::vector<std::u16string> g = SplitText(stored, u",");
  if (g.size() < 10) return;
  int32_t* fields[10] = {&o.NormalLeft, &o.NormalTop, &o.MinLeft, &o.MinTop,     &o.SmallLeft,
                         &o.SmallTop,   nullptr,      nullptr,    &o.SmallWidth, &o.SmallHeight};
  for (size_t i = 0; i < 10; ++i) {
    if (fields[i] == nullptr) continue;
    int32_t v = ReadIntLenient(g[i]);
    if (v > 0) *fields[i] = v;
  }
}

std::u16string StoredGeometryText(const TOffset& o) {
  const int32_t values[10] = {o.NormalLeft, o.NormalTop,  o.MinLeft,     o.MinTop,
                              o.SmallLeft,  o.SmallTop,   o.NormalWidth, o.NormalHeight,
                              o.SmallWidth, o.SmallHeight};
  std::u16string text;
  for (size_t i = 0; i < 10; ++i) {
    if (i > 0) text += u",";
    text += IntToText(values[i]);
  }
  return text;
}

}  // namespace orv

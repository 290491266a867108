/*
 * Turns the page's configuration text into window geometry and a colour, and carries the geometry
 * to and from its stored text. ReadPageConfig computes the places from the screen and the items.
 * ApplyStoredGeometry then lays stored numbers over such a record, so it needs the computed places
 * already there: they are what a mode falls back to when its stored place is off the monitors.
 * StoredGeometryText writes the numbers in the order that ApplyStoredGeometry reads them.
 */
#include "app/page_config.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "shared/automation_error.h"
#include "shared/utf16.h"
#include "services/integers.h"
#include "services/split_text.h"

namespace orv {

namespace {

// The colour identifiers of the standard colour table, as 0xBBGGRR. The system colours have no
// fixed value of their own: they stand for the usual light desktop theme's colour of that
// element. clNone and clDefault leave the window at its design colour, white.
constexpr std::pair<std::u16string_view, uint32_t> kColorNames[] = {
    // The basic colours.
    {u"clBlack", 0x000000},
    {u"clMaroon", 0x000080},
    {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},
    {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},
    {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},
    {u"clLime", 0x00FF00},
    {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},
    {u"clFuchsia", 0xFF00FF},
    {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},
    {u"clLtGray", 0xC0C0C0},
    {u"clDkGray", 0x808080},
    // The extended colours.
    {u"clMoneyGreen", 0xC0DCC0},
    {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},
    {u"clMedGray", 0xA4A0A0},
    // The system colours.
    {u"clScrollBar", 0xC8C8C8},
    {u"clBackground", 0x000000},
    {u"clActiveCaption", 0xD1B499},
    {u"clInactiveCaption", 0xDBCDBF},
    {u"clMenu", 0xF0F0F0},
    {u"clWindow", 0xFFFFFF},
    {u"clWindowFrame", 0x646464},
    {u"clMenuText", 0x000000},
    {u"clWindowText", 0x000000},
    {u"clCaptionText", 0x000000},
    {u"clActiveBorder", 0xB4B4B4},
    {u"clInactiveBorder", 0xFCF7F4},
    {u"clAppWorkSpace", 0xABABAB},
    {u"clHighlight", 0xD77800},
    {u"clHighlightText", 0xFFFFFF},
    {u"clBtnFace", 0xF0F0F0},
    {u"clBtnShadow", 0xA0A0A0},
    {u"clGrayText", 0x6D6D6D},
    {u"clBtnText", 0x000000},
    {u"clInactiveCaptionText", 0x000000},
    {u"clBtnHighlight", 0xFFFFFF},
    {u"cl3DDkShadow", 0x696969},
    {u"cl3DLight", 0xE3E3E3},
    {u"clInfoText", 0x000000},
    {u"clInfoBk", 0xE1FFFF},
    {u"clHotLight", 0xCC6600},
    {u"clGradientActiveCaption", 0xEAD1B9},
    {u"clGradientInactiveCaption", 0xF2E4D7},
    {u"clMenuHighlight", 0xFF9933},
    {u"clMenuBar", 0xF0F0F0},
    // No colour of its own, and the control's default: the window's design colour.
    {u"clNone", 0xFFFFFF},
    {u"clDefault", 0xFFFFFF},
};

// Half of the difference, rounded to the nearest integer with halves to even.
int32_t Centre(int32_t outer, int32_t inner) {
  // The subtraction is done in double, where the difference of two 32-bit numbers is exact. In the
  // default rounding mode 1080 and 605 give 237.5 and so 238, while 1080 and 607 give 236.5 and so
  // 236.
  return static_cast<int32_t>(std::nearbyint((static_cast<double>(outer) - inner) / 2.0));
}

// Sums and differences with the page's numbers wrap round in 32 bits, as the window system's
// coordinates do, instead of overflowing.
int32_t Wrapped(int64_t value) {
  // The step through uint32_t keeps the low 32 bits, so 2147483648 becomes -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

std::optional<uint32_t> ReadColor(std::u16string_view text) {
  for (const auto& [name, bgr] : kColorNames) {
    if (EqualsIgnoreAsciiCase(text, name)) return bgr;
  }
  // A negative number keeps its bit pattern: "-1" becomes 0xFFFFFFFF.
  if (std::optional<int32_t> v = ReadIntStrict(text)) return static_cast<uint32_t>(*v);
  return std::nullopt;
}

PageConfig ReadPageConfig(std::u16string_view text, const ScreenSize& screen) {
  std::vector<std::u16string> items = SplitText(text, u";");
  PageConfig c;
  TOffset& r = c.offset;
  r.NormalWidth = ReadIntItem(items, 0);
  // Needs NormalWidth, so the width is read first. A width of 800 on a screen 1920 wide with left
  // 0 gives 560.
  r.NormalLeft = Wrapped(int64_t{screen.left} + Centre(screen.width, r.NormalWidth));
  r.NormalHeight = ReadIntItem(items, 1);
  r.NormalTop = Wrapped(int64_t{screen.top} + Centre(screen.height, r.NormalHeight));
  r.MinWidth = ReadIntItem(items, 2);
  r.MinHeight = ReadIntItem(items, 3);
  // Item 4 counts from the screen's right edge, so a negative number moves the window inwards:
  // -200 on a screen 1920 wide with left 0 gives 1720.
  r.MinLeft = Wrapped(int64_t{ReadIntItem(items, 4)} + screen.left + screen.width);
  r.MinTop = Wrapped(int64_t{ReadIntItem(items, 5)} + screen.top);
  std::optional<uint32_t> color = ReadColor(ListItem(items, 6));
  if (!color) {
    throw AutomationError(kUnexpected,
                          "'" + Utf16ToUtf8(items[6]) + "' is not a valid colour value");
  }
  c.color = *color;
  r.FrameWidth = ReadIntItem(items, 7);
  r.CornerSize = ReadIntItem(items, 8);
  // The small window needs both its width and its height. With exactly ten items the width in item
  // 9 is ignored, and the small fields stay as TOffset initialises them.
  if (items.size() > 10) {
    r.SmallWidth = ReadIntItem(items, 9);
    // The small window sits flush with the right edge, so its left follows from its width.
    r.SmallLeft = Wrapped(int64_t{screen.left} + screen.width - r.SmallWidth);
    r.SmallHeight = ReadIntItem(items, 10);
    r.SmallTop =
        Wrapped(int64_t{screen.work_area_top} + Centre(screen.work_area_height, r.SmallHeight));
  }
  return c;
}

namespace {

// Whether the centre of a window lies on one of the monitors.
bool CentreOnAMonitor(int32_t left, int32_t top, int32_t width, int32_t height,
                      const std::vector<WindowBounds>& monitors) {
  // The sums are made in 64 bits, so a place near the 32-bit limit does not wrap round onto a
  // monitor.
  int64_t x = int64_t{left} + width / 2;
  int64_t y = int64_t{top} + height / 2;
  for (const WindowBounds& m : monitors) {
    // The right and bottom edges are exclusive: a monitor with left 0 and width 1920 covers x from
    // 0 to 1919, and a centre at 1920 belongs to a neighbour starting there.
    if (x >= m.left && x < int64_t{m.left} + m.width && y >= m.top &&
        y < int64_t{m.top} + m.height) {
      return true;
    }
  }
  return false;
}

}  // namespace

void ApplyStoredGeometry(TOffset& o, std::u16string_view stored,
                         const std::vector<WindowBounds>& monitors) {
  std::vector<std::u16string> g = SplitText(stored, u",");
  if (g.size() < 10) return;
  // Copied before the stored numbers go in, because the monitor checks below take their fallback
  // places from it.
  const TOffset computed = o;
  // The position in this array is the position in the stored text. The two nullptr entries hold
  // the places of the normal size, which stays as the page configured it.
  int32_t* fields[10] = {&o.NormalLeft, &o.NormalTop, &o.MinLeft, &o.MinTop,     &o.SmallLeft,
                         &o.SmallTop,   nullptr,      nullptr,    &o.SmallWidth, &o.SmallHeight};
  for (size_t i = 0; i < 10; ++i) {
    if (fields[i] == nullptr) continue;
    int32_t v = ReadIntLenient(g[i]);
    // Each number is judged alone: a stored left of 0 with a top of 40 keeps the computed left and
    // takes the stored top.
    if (v > 0) *fields[i] = v;
  }
  if (monitors.empty()) return;
  // Left and top fall back together, so a mode never mixes a stored and a computed coordinate
  // here. With a single monitor 1920 wide at 0, a stored left of 2500 and a width of 800 put the
  // centre at 2900, and the computed place returns.
  if (!CentreOnAMonitor(o.NormalLeft, o.NormalTop, o.NormalWidth, o.NormalHeight, monitors)) {
    o.NormalLeft = computed.NormalLeft;
    o.NormalTop = computed.NormalTop;
  }
  if (!CentreOnAMonitor(o.MinLeft, o.MinTop, o.MinWidth, o.MinHeight, monitors)) {
    o.MinLeft = computed.MinLeft;
    o.MinTop = computed.MinTop;
  }
  // Checked with the stored small size already applied; a fallback resets the place but leaves
  // that size.
  if (!CentreOnAMonitor(o.SmallLeft, o.SmallTop, o.SmallWidth, o.SmallHeight, monitors)) {
    o.SmallLeft = computed.SmallLeft;
    o.SmallTop = computed.SmallTop;
  }
}

// The order must match the fields array in ApplyStoredGeometry. The normal size is written
// although it is skipped there, since a text of fewer than ten items is ignored as a whole.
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

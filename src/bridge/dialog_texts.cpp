/*
 * Turns a page's filter text into the file dialog's filter list and the chosen paths into one text
 * the page can split again. The parsing cuts the text at "|" into pairs and then each pattern
 * piece at ";", both through the same splitter.
 */
#include "bridge/dialog_texts.h"

#include <algorithm>

namespace orv {

namespace {

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
  return s;
}

bool NeedsQuotes(std::u16string_view path) {
  return std::any_of(path.begin(), path.end(),
                     [](char16_t c) { return c <= u' ' || c == u'"' || c == u';'; });
}

// Keeps empty pieces: n separators give n + 1 pieces, and an empty text gives one empty piece. The
// views point into `text`, which must outlive them.
std::vector<std::u16string_view> Pieces(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    if (end == std::u16string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::vector<FileFilter> ParseDialogFilter(std::u16string_view text) {
  std::vector<FileFilter> filters;
  if (text.empty()) return filters;
  const std::vector<std::u16string_view> pieces = Pieces(text, u'|');
  // Steps by pairs, so "Text|*.txt|All" yields one filter: at i = 2 there is no fourth piece, and
  // "All" is dropped.
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (pieces[i].empty() || pieces[i + 1].empty()) break;
    FileFilter filter{.name = std::u16string(pieces[i])};
    for (std::u16string_view pattern : Pieces(pieces[i + 1], u';')) {
      pattern = TrimBlanks(pattern);
      if (!pattern.empty()) filter.patterns.emplace_back(pattern);
    }
    // Patterns of only blanks and ";" leave nothing to match, so that pair is skipped but later
    // ones are still read.
    if (!filter.patterns.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

std::u16string JoinDialogPaths(const std::vector<std::u16string>& paths) {
  std::u16string out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += u';';
    const std::u16string& path = paths[i];
    if (!NeedsQuotes(path)) {
      out += path;
      continue;
    }
    // A path a"b comes out as "a""b".
    out += u'"';
    for (char16_t c : path) {
      if (c == u'"') out += u'"';
      out += c;
    }
    out += u'"';
  }
  return out;
}

}  // namespace orv

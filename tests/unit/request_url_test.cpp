/*
 * Checks how an address as written becomes the one requested: outer blanks go, while inner blanks,
 * tabs, quotes and non-ASCII characters become percent escapes of their UTF-8 bytes. A non-ASCII
 * host turns into its "xn--" form instead. Existing escapes stay, so "%20" does not become
 * "%2520".
 */
#include "platform/linux/system/request_url.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(RequestUrl, EscapesWhatABrowserEscapes) {
  const struct {
    const char* written;
    const char* requested;
  } cases[] = {
      {"http://127.0.0.1:8080/a b.txt", "http://127.0.0.1:8080/a%20b.txt"},
      {"http://h/文件.txt?q=数据", "http://h/%E6%96%87%E4%BB%B6.txt?q=%E6%95%B0%E6%8D%AE"},
      {"http://h/%20already.txt", "http://h/%20already.txt"},
      {"http://h/a\"<>`{}.txt", "http://h/a%22%3C%3E%60%7B%7D.txt"},
      {"http://h/tab\there", "http://h/tab%09here"},
      {"  http://h/x  ", "http://h/x"},
      {"http://user:pw@h:81/p?a=1&b=2#f", "http://user:pw@h:81/p?a=1&b=2#f"},
      {"http://bücher.example/x", "http://xn--bcher-kva.example/x"},
      {"http://[::1]:8080/a b", "http://[::1]:8080/a%20b"},
      {"relative path", "relative%20path"},
  };
  for (const auto& c : cases) EXPECT_EQ(RequestUrl(c.written), c.requested) << c.written;
}

}  // namespace
}  // namespace orv

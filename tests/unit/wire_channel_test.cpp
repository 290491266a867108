// The wire format and the channel between the UI process and a web process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "shared/automation_error.h"
#include "shared/page_channel.h"
#include "shared/wire.h"
#include "test_doubles.h"

namespace orv {
namespace {

using wire::Kind;
using wire::Message;

std::string Frame(const Message& m) {
  std::string out;
  wire::Encode(m, out);
  return out;
}

std::optional<Message> RoundTrip(const Message& m) {
  std::string f = Frame(m);
  auto len = wire::PayloadLength(f);
  if (!len || *len + wire::kHeaderSize != f.size()) return std::nullopt;
  return wire::Decode(std::string_view(f).substr(wire::kHeaderSize));
}

std::vector<Message> SampleMessages() {
  Message call{.kind = Kind::kCall,
               .id = 7,
               .page_id = 0x1122334455667788ull,
               .frame_id = 0x99aabbccddeeff01ull,
               .dispid = 204};
  call.args = {Variant(),
               Variant::Null(),
               Variant(true),
               Variant(int32_t{-5}),
               Variant(2.5),
               Variant(Currency{-123456}),
               Variant(u"中文\u0000x"),
               Variant(std::u16string(1, char16_t(0xDC00))),
               Variant(ObjectRef{u"[object]"})};
  Message ok_reply{.kind = Kind::kCallReply, .id = 7, .ok = true};
  ok_reply.result = Variant(u"value");
  Message err_reply{.kind = Kind::kCallReply, .id = 8, .ok = false};
  err_reply.error = ErrorRecord{u"OrvWebExternal.CoOrvWeb", u"boom", -2147418113};
  Message script{.kind = Kind::kScript, .id = 9, .page_id = 3, .document_id = 17, .ok = true};
  script.text = u"f(\"a\\\\b\")";
  Message script_reply{.kind = Kind::kScriptReply, .id = 9, .ok = false};
  script_reply.text = u"ReferenceError: f";
  Message trust{
      .kind = Kind::kTrust, .id = 10, .page_id = 3, .frame_id = 4, .document_id = 1ull << 40, .ok = true};
  trust.names = {u"http://127.0.0.1:8080", u"null"};
  Message trust_reply{.kind = Kind::kTrustReply, .id = 10, .ok = true};
  trust_reply.names = {u"OrvForm", u"OrvSet", u""};
  Message hello{.kind = Kind::kHello, .id = 11};
  hello.text = u"0123456789abcdef0123456789abcdef";
  Message hello_reply{.kind = Kind::kHelloReply, .id = 11, .ok = true};
  Message keep_alive{.kind = Kind::kKeepAlive, .id = 12, .page_id = 5};
  Message keep_alive_reply{.kind = Kind::kKeepAliveReply, .id = 12, .ok = true};
  return {call,        ok_reply,    err_reply, script,     script_reply,    trust,
          trust_reply, hello,       hello_reply, keep_alive, keep_alive_reply};
}

void ExpectSame(const Message& a, const Message& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.page_id, b.page_id);
  EXPECT_EQ(a.frame_id, b.frame_id);
  EXPECT_EQ(a.document_id, b.document_id);
  EXPECT_EQ(a.dispid, b.dispid);
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.args, b.args);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.error, b.error);
  EXPECT_EQ(a.names, b.names);
}

TEST(Wire, EveryKindRoundTrips) {
  for (const Message& m : SampleMessages()) {
    auto back = RoundTrip(m);
    ASSERT_TRUE(back.has_value()) << static_cast<int>(m.kind);
    ExpectSame(*back, m);
  }
}

TEST(Wire, SizeIsKnownBeforeEncodingAndNothingOverTheLimitIsWritten) {
  for (const Message& m : SampleMessages()) {
    EXPECT_EQ(wire::PayloadSize(m) + wire::kHeaderSize, Frame(m).size());
  }
  // A call with one text argument: the largest text that fits, and one unit more.
  Message call{.kind = Kind::kCall};
  call.args = {Variant(u"")};
  const size_t most = (wire::kMaxPayload - wire::PayloadSize(call)) / 2;
  call.args = {Variant(std::u16string(most, u'x'))};
  EXPECT_TRUE(wire::Fits(call));
  EXPECT_EQ(wire::PayloadSize(call), wire::kMaxPayload);
  call.args[0] = Variant(std::u16string(most + 1, u'x'));
  EXPECT_FALSE(wire::Fits(call));
  std::string out = "kept";
  EXPECT_FALSE(wire::Encode(call, out));
  EXPECT_EQ(out, "kept");
}

TEST(Wire, RefusesTruncatedPaddedAndForeignPayloads) {
  for (const Message& m : SampleMessages()) {
    std::string payload = Frame(m).substr(wire::kHeaderSize);
    for (size_t n = 0; n < payload.size(); ++n) {
      EXPECT_FALSE(wire::Decode(std::string_view(payload).substr(0, n)).has_value());
    }
    EXPECT_FALSE(wire::Decode(payload + "x").has_value());
  }
  EXPECT_FALSE(wire::Decode(std::string("\x09\0\0\0\0", 5)).has_value());  // unknown kind
  // A bad variant tag and a count past the end.
  std::string bad_tag(
      "\x01\0\0\0\0"
      "\0\0\0\0\0\0\0\0"
      "\xCA\0\0\0"
      "\x01\0\0\0"
      "\x63",
      22);
  EXPECT_FALSE(wire::Decode(bad_tag).has_value());
  std::string huge_count(
      "\x06\0\0\0\0"
      "\x01"
      "\xFF\xFF\xFF\x7F",
      10);
  EXPECT_FALSE(wire::Decode(huge_count).has_value());
}

TEST(Wire, RandomBytesNeverCrashTheDecoder) {
  std::mt19937 rng(1234);
  std::vector<std::string> payloads;
  for (const Message& m : SampleMessages()) payloads.push_back(Frame(m).substr(4));
  for (int i = 0; i < 20000; ++i) {
    std::string p = payloads[static_cast<size_t>(i) % payloads.size()];
    for (int k = 0; k < 3; ++k) p[rng() % p.size()] = static_cast<char>(rng());
    (void)wire::Decode(p);
  }
}

// Two channels over a socket pair, each served by its own thread as the two processes are.
struct Pair {
  int a, b;
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    a = fds[0];
    b = fds[1];
  }
};

// The "page" side: answers a script request by making a nested call back (depth times), the
// way a progress function calls window.external again.
TEST(PageChannel, NestedRequestsInBothDirections) {
  Pair pair;
  PollWaiter wa, wb;
  std::unique_ptr<PageChannel> ui, page;
  ui = std::make_unique<PageChannel>(pair.a, wa, [](PageChannel& ch, Message req) {
    // UI: a call with dispid n > 0 first runs a script n in the page, then answers n.
    Message reply{.kind = Kind::kCallReply, .ok = true};
    if (req.dispid > 0) {
      Message script{.kind = Kind::kScript};
      script.text = IntToText(req.dispid);
      auto r = ch.Request(script);
      reply.result = Variant(r && r->ok ? r->text + u"|" + IntToText(req.dispid) : u"lost");
    }
    ch.Reply(req, reply);
  });
  page = std::make_unique<PageChannel>(pair.b, wb, [](PageChannel& ch, Message req) {
    // Page: script n calls back with n - 1 and answers with what that call returned.
    int n = std::stoi(Utf16ToUtf8(req.text));
    Message call{.kind = Kind::kCall, .dispid = n - 1};
    auto r = ch.Request(call);
    Message reply{.kind = Kind::kScriptReply, .ok = r.has_value()};
    if (r && r->result.type() == Variant::Type::kString) reply.text = r->result.AsString();
    ch.Reply(req, reply);
  });
  std::thread ui_thread([&] {
    while (ui->connected()) ui->OnReadable(), ui->PollOnce();
  });
  Message call{.kind = Kind::kCall, .dispid = 4};
  auto reply = page->Request(call);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->result, Variant(u"|1|2|3|4"));
  page->Close();
  ui_thread.join();
}

TEST(PageChannel, LargeFramesCrossWhileBothSidesSend) {
  Pair pair;
  PollWaiter wa, wb;
  std::u16string big(1'000'000, u'字');
  auto echo = [](PageChannel& ch, Message req) {
    Message reply{.kind = Kind::kCallReply, .ok = true};
    reply.result = req.args.empty() ? Variant() : req.args[0];
    ch.Reply(req, reply);
  };
  PageChannel one(pair.a, wa, echo), two(pair.b, wb, echo);
  Message call{.kind = Kind::kCall};
  call.args = {Variant(big)};
  std::optional<Message> r1, r2;
  std::thread t([&] { r1 = one.Request(call); });
  // Each side serves the other's request while it waits for its own answer: the peer's
  // request arrives before the answer, so by the time this returns the peer is answered too.
  r2 = two.Request(call);
  t.join();
  ASSERT_TRUE(r2 && r1);
  EXPECT_EQ(r1->result, Variant(big));
  EXPECT_EQ(r2->result, Variant(big));
}

// Arguments or results too large for one frame fail their request only: nothing is sent, the
// connection stays up and the next request works.
TEST(PageChannel, TooLargeForAFrameFailsOnlyThatRequest) {
  Pair pair;
  PollWaiter wa, wb;
  const size_t too_many = wire::kMaxPayload / 2;
  PageChannel ui(pair.a, wa, [&](PageChannel& ch, Message req) {
    Message reply{.kind = Kind::kCallReply, .ok = true};
    // dispid 1 asks for a result that cannot cross; any other is echoed.
    reply.result = req.dispid == 1 ? Variant(std::u16string(too_many, u'r'))
                                   : Variant(u"echo " + IntToText(req.dispid));
    ch.Reply(req, reply);
  });
  PageChannel page(pair.b, wb, [](PageChannel&, Message) {});
  std::thread ui_thread([&] {
    while (ui.connected()) ui.OnReadable(), ui.PollOnce();
  });
  Message big{.kind = Kind::kCall, .dispid = 2};
  big.args = {Variant(std::u16string(too_many, u'a'))};
  EXPECT_FALSE(page.Request(big).has_value());
  EXPECT_TRUE(page.connected());
  auto huge_result = page.Request(Message{.kind = Kind::kCall, .dispid = 1});
  ASSERT_TRUE(huge_result.has_value());
  EXPECT_FALSE(huge_result->ok);
  EXPECT_EQ(huge_result->error.status, kOutOfMemory);
  auto next = page.Request(Message{.kind = Kind::kCall, .dispid = 3});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->result, Variant(u"echo 3"));
  page.Close();
  ui_thread.join();
}

TEST(PageChannel, WaitsEndWhenThePeerGoesAwayOrMisbehaves) {
  {
    Pair pair;
    PollWaiter w;
    PageChannel ch(pair.a, w, [](PageChannel&, Message) {});
    bool closed = false;
    ch.on_closed = [&] { closed = true; };
    std::thread peer([&] {
      char buf[64];
      (void)!read(pair.b, buf, sizeof buf);  // take the request, then die without answering
      close(pair.b);
    });
    EXPECT_FALSE(ch.Request(Message{.kind = Kind::kCall}).has_value());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(ch.connected());
    peer.join();
  }
  {
    Pair pair;
    PollWaiter w;
    PageChannel ch(pair.a, w, [](PageChannel&, Message) { ADD_FAILURE() << "handled garbage"; });
    std::string garbage("\x05\0\0\0\x63zzzz", 9);
    ASSERT_EQ(write(pair.b, garbage.data(), garbage.size()), 9);
    ch.OnReadable();
    EXPECT_FALSE(ch.connected());
    std::string oversized("\xFF\xFF\xFF\xFF", 4);
    close(pair.b);
  }
}

}  // namespace
}  // namespace orv

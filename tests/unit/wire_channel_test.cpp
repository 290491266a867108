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

Message Numbered(uint32_t id, wire::Body body) {
  return Message{.id = id, .body = std::move(body)};
}

CallOutcome Failed(ErrorRecord error) {
  return CallOutcome{.result = {}, .error = std::move(error)};
}

std::vector<Message> SampleMessages() {
  wire::Call call{
      .page_id = 0x1122334455667788ull,
      .frame_id = 0x99aabbccddeeff01ull,
      .dispid = 204,
      .args = {Variant(), Variant::Null(), Variant(true), Variant(int32_t{-5}), Variant(2.5),
               Variant(Currency{-123456}), Variant(u"中文\u0000x"),
               Variant(std::u16string(1, char16_t(0xDC00))), Variant(ObjectRef{u"[object]"})}};
  return {
      Numbered(7, call),
      Numbered(7, wire::CallReply{{.result = Variant(u"value"), .error = {}}}),
      Numbered(8, wire::CallReply{Failed({u"OrvWebExternal.CoOrvWeb", u"boom", -2147418113})}),
      Numbered(9,
               wire::Script{
                   .page_id = 3, .document_id = 17, .own_world = true, .script = u"f(\"a\\\\b\")"}),
      Numbered(9, wire::ScriptReply{.ran = false, .text = u"ReferenceError: f"}),
      Numbered(10, wire::Trust{.page_id = 3,
                               .frame_id = 4,
                               .document_id = 1ull << 40,
                               .main_frame = true,
                               .origins = {u"http://127.0.0.1:8080", u"null"}}),
      Numbered(10, wire::TrustReply{.trusted = true, .methods = {u"OrvForm", u"OrvSet", u""}}),
      Numbered(11, wire::Hello{.key = u"0123456789abcdef0123456789abcdef"}),
      Numbered(11, wire::HelloReply{.accepted = true}),
      Numbered(12, wire::KeepAlive{.page_id = 5}),
      Numbered(12, wire::KeepAliveReply{.alive = true}),
  };
}

TEST(Wire, EveryKindRoundTrips) {
  for (const Message& m : SampleMessages()) {
    auto back = RoundTrip(m);
    ASSERT_TRUE(back.has_value()) << static_cast<int>(m.kind());
    EXPECT_TRUE(*back == m) << static_cast<int>(m.kind());
  }
}

TEST(Wire, SizeIsKnownBeforeEncodingAndNothingOverTheLimitIsWritten) {
  for (const Message& m : SampleMessages()) {
    EXPECT_EQ(wire::PayloadSize(m) + wire::kHeaderSize, Frame(m).size());
  }
  // A call with one text argument: the largest text that fits, and one unit more.
  Message call = wire::Make(wire::Call{.args = {Variant(u"")}});
  const size_t most = (wire::kMaxPayload - wire::PayloadSize(call)) / 2;
  call.As<wire::Call>()->args = {Variant(std::u16string(most, u'x'))};
  EXPECT_TRUE(wire::Fits(call));
  EXPECT_EQ(wire::PayloadSize(call), wire::kMaxPayload);
  call.As<wire::Call>()->args[0] = Variant(std::u16string(most + 1, u'x'));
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
    wire::CallReply reply;
    int32_t dispid = req.As<wire::Call>()->dispid;
    if (dispid > 0) {
      auto r = ch.Request(wire::Make(wire::Script{.script = IntToText(dispid)}));
      const auto* ran = r ? r->As<wire::ScriptReply>() : nullptr;
      reply.outcome.result =
          Variant(ran != nullptr && ran->ran ? ran->text + u"|" + IntToText(dispid) : u"lost");
    }
    ch.Reply(req, wire::Make(reply));
  });
  page = std::make_unique<PageChannel>(pair.b, wb, [](PageChannel& ch, Message req) {
    // Page: script n calls back with n - 1 and answers with what that call returned.
    int n = std::stoi(Utf16ToUtf8(req.As<wire::Script>()->script));
    auto r = ch.Request(wire::Make(wire::Call{.dispid = n - 1}));
    const auto* answer = r ? r->As<wire::CallReply>() : nullptr;
    wire::ScriptReply reply{.ran = answer != nullptr};
    if (answer != nullptr && answer->outcome.result.type() == Variant::Type::kString) {
      reply.text = answer->outcome.result.AsString();
    }
    ch.Reply(req, wire::Make(reply));
  });
  std::thread ui_thread([&] {
    while (ui->connected()) ui->OnReadable(), ui->PollOnce();
  });
  auto reply = page->Request(wire::Make(wire::Call{.dispid = 4}));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->As<wire::CallReply>()->outcome.result, Variant(u"|1|2|3|4"));
  page->Close();
  ui_thread.join();
}

TEST(PageChannel, LargeFramesCrossWhileBothSidesSend) {
  Pair pair;
  PollWaiter wa, wb;
  std::u16string big(1'000'000, u'字');
  auto echo = [](PageChannel& ch, Message req) {
    const auto& args = req.As<wire::Call>()->args;
    ch.Reply(
        req,
        wire::Make(wire::CallReply{{.result = args.empty() ? Variant() : args[0], .error = {}}}));
  };
  PageChannel one(pair.a, wa, echo), two(pair.b, wb, echo);
  Message call = wire::Make(wire::Call{.args = {Variant(big)}});
  std::optional<Message> r1, r2;
  std::thread t([&] { r1 = one.Request(call); });
  // Each side serves the other's request while it waits for its own answer: the peer's
  // request arrives before the answer, so by the time this returns the peer is answered too.
  r2 = two.Request(call);
  t.join();
  ASSERT_TRUE(r2 && r1);
  EXPECT_EQ(r1->As<wire::CallReply>()->outcome.result, Variant(big));
  EXPECT_EQ(r2->As<wire::CallReply>()->outcome.result, Variant(big));
}

// Arguments or results too large for one frame fail their request only: nothing is sent, the
// connection stays up and the next request works.
TEST(PageChannel, TooLargeForAFrameFailsOnlyThatRequest) {
  Pair pair;
  PollWaiter wa, wb;
  const size_t too_many = wire::kMaxPayload / 2;
  PageChannel ui(pair.a, wa, [&](PageChannel& ch, Message req) {
    // dispid 1 asks for a result that cannot cross; any other is echoed.
    int32_t dispid = req.As<wire::Call>()->dispid;
    wire::CallReply reply;
    reply.outcome.result = dispid == 1 ? Variant(std::u16string(too_many, u'r'))
                                       : Variant(u"echo " + IntToText(dispid));
    ch.Reply(req, wire::Make(reply));
  });
  PageChannel page(pair.b, wb, [](PageChannel&, Message) {});
  std::thread ui_thread([&] {
    while (ui.connected()) ui.OnReadable(), ui.PollOnce();
  });
  Message big =
      wire::Make(wire::Call{.dispid = 2, .args = {Variant(std::u16string(too_many, u'a'))}});
  EXPECT_FALSE(page.Request(big).has_value());
  EXPECT_TRUE(page.connected());
  auto huge_result = page.Request(wire::Make(wire::Call{.dispid = 1}));
  ASSERT_TRUE(huge_result.has_value());
  const auto& failed = huge_result->As<wire::CallReply>()->outcome;
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error->status, kOutOfMemory);
  auto next = page.Request(wire::Make(wire::Call{.dispid = 3}));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->As<wire::CallReply>()->outcome.result, Variant(u"echo 3"));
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
    EXPECT_FALSE(ch.Request(wire::Make(wire::Call{})).has_value());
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

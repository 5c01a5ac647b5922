// The HTTP client against loopback servers: requests as sent, status and headers of the
// answer, and the bounds of a transfer (time-outs, low speed, abort from another thread).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "Core/IO/URLLoader.h"
#include "LoopbackHttp.h"

namespace {

using loopback::HttpSink;
using Clock = std::chrono::steady_clock;

std::string UrlOf(const HttpSink& sink, const std::string& path = "/x") {
  return "http://127.0.0.1:" + sink.PortText() + path;
}

class URLLoaderTest : public loopback::LoggingTest {};

TEST_F(URLLoaderTest, RequestsAndAnswers) {
  {  // An empty POST still says Content-Length 0; a 3xx is the response, not followed.
    HttpSink sink(HttpSink::Response(302, "Found", "moved", "Location: http://127.0.0.1:1/elsewhere\r\n"));
    kv::URLLoader loader;
    EXPECT_EQ(loader.GetOutcome(), kv::URLLoader::e_NotLoaded);
    loader.SetPostData("", "text/plain");
    EXPECT_TRUE(loader.Load(UrlOf(sink)));
    EXPECT_EQ(loader.GetOutcome(), kv::URLLoader::e_Completed);
    EXPECT_EQ(loader.GetHttpStatus(), 302);
    EXPECT_EQ(loader.GetResponseHeader("location"), "http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(loader.GetResponseText(), "moved");
    EXPECT_EQ(sink.Header("Content-Length"), "0");
    EXPECT_EQ(sink.Header("Content-Type"), "text/plain");
    // A second Load starts afresh: body, status and headers.
    EXPECT_FALSE(loader.Load("http://127.0.0.1:" + std::to_string(loopback::ClosedPort()) + "/x"));
    EXPECT_EQ(loader.GetOutcome(), kv::URLLoader::e_ConnectionFailed);
    EXPECT_EQ(loader.GetResponseText(), "");
    EXPECT_EQ(loader.GetHttpStatus(), 0);
    EXPECT_TRUE(loader.GetResponseHeaders().empty());
  }
  {  // A cookie and a GET; an error status with a body is a completed transfer.
    HttpSink sink(HttpSink::Response(429, "Too Many Requests", "slow down", "Retry-After:  3 \r\n"));
    kv::URLLoader loader;
    loader.SetCookie("timezoneOffset=0,0;");
    EXPECT_TRUE(loader.Load(UrlOf(sink, "/page")));
    EXPECT_EQ(loader.GetHttpStatus(), 429);
    EXPECT_EQ(loader.GetResponseText(), "slow down");
    EXPECT_EQ(loader.GetResponseHeader("Retry-After"), "3");
    EXPECT_EQ(loader.GetResponseHeader("X-Missing"), "");
    EXPECT_EQ(sink.Head().substr(0, 4), "GET ");
    EXPECT_EQ(sink.Header("Cookie"), "timezoneOffset=0,0;");
    EXPECT_EQ(sink.Header("User-Agent"), "<none>");
  }
  {  // A body beyond the caller's bound ends the transfer.
    HttpSink sink(HttpSink::Response(200, "OK", std::string(100, 'b')));
    kv::URLLoader loader;
    loader.SetMaxResponseBytes(10);
    EXPECT_FALSE(loader.Load(UrlOf(sink)));
    EXPECT_EQ(loader.GetOutcome(), kv::URLLoader::e_OtherError);
  }
  struct OutcomeCase {
    int curl;
    std::uint32_t outcome;
  } outcomes[] = {{0, 1}, {5, 2}, {6, 3}, {7, 4}, {35, 4}, {28, 5}, {77, 5}};
  for (const auto& c : outcomes) EXPECT_EQ(kv::URLLoader::OutcomeOf(c.curl), c.outcome) << c.curl;
  // Refusal logs nothing from the loader itself; the cut body is an unknown warning.
  EXPECT_EQ(Lines("CURL"), std::vector<std::string>{"CODEWARNING: URLWrapper - Unknown CURL warning occurred: 23\r\n"});
}

TEST_F(URLLoaderTest, PeerThatNeverAnswersEndsWithinTheBound) {
  struct Case {
    const char* name;
    unsigned timeoutSeconds;  // 0: the default total bound (longer than this test waits)
    unsigned lowSpeedSeconds;
  } cases[] = {
      {"total time-out", 1, 0},
      {"low-speed limit alone", 0, 1},
  };
  for (const Case& c : cases) {
    HttpSink silent(HttpSink::Response(204, "No Content", ""), 60000);
    kv::URLLoader loader;
    if (c.timeoutSeconds) loader.SetTimeout(c.timeoutSeconds);
    if (c.lowSpeedSeconds) loader.SetLowSpeedLimit(1, c.lowSpeedSeconds);
    loader.SetPostData("{}", "application/json");
    const auto start = Clock::now();
    EXPECT_FALSE(loader.Load(UrlOf(silent))) << c.name;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << c.name;
    EXPECT_EQ(loader.GetOutcome(), kv::URLLoader::e_OtherError) << c.name;
    EXPECT_EQ(loader.GetHttpStatus(), 0) << c.name;
    EXPECT_EQ(silent.Received(), 1) << c.name;
    EXPECT_EQ(Lines("CURL"), std::vector<std::string>{"CODEWARNING: URLWrapper - Unknown CURL warning occurred: 28\r\n"})
        << c.name;
    ResetSink();
  }
}

TEST_F(URLLoaderTest, AbortFromAnotherThreadEndsTheTransferQuickly) {
  HttpSink silent(HttpSink::Response(204, "No Content", ""), 60000);
  kv::URLLoader loader;
  loader.SetTimeout(60);
  auto transfer = std::async(std::launch::async, [&] { return loader.Load(UrlOf(silent)); });
  while (silent.Received() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = Clock::now();
  loader.SetAbort(true);
  ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(transfer.get());
  EXPECT_TRUE(loader.WasAborted());
  EXPECT_TRUE(Lines("CURL").empty()) << "an abort asked for is no warning";

  // The flag stays until cleared: the next Load ends too, and runs once cleared.
  HttpSink silentToo(HttpSink::Response(204, "No Content", ""), 60000);
  EXPECT_FALSE(loader.Load(UrlOf(silentToo)));
  EXPECT_TRUE(loader.WasAborted());
  loader.SetAbort(false);
  HttpSink answering(HttpSink::Response(200, "OK", "fine"));
  EXPECT_TRUE(loader.Load(UrlOf(answering)));
  EXPECT_EQ(loader.GetResponseText(), "fine");
  EXPECT_FALSE(loader.WasAborted());
}

}  // namespace

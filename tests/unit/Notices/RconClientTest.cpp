// RCON packet coding, and the exchange against an in-process RCON server on 127.0.0.1 that
// answers in the ways real servers do: whole, split over segments, several packets at once,
// with a broken size field, or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "LogTestSupport.h"
#include "LoopbackServers.h"
#include "Tools/Hostwarden/Notices/RconClient.h"

namespace {

using loopback::RconServer;
using Mode = loopback::RconServer::Mode;

// Tests the RCON client from the bottom up: building and decoding packets, reading a login reply
// from plain bytes, and whole exchanges with a loopback server whose mode sets how it answers. An
// exchange runs in a fixed order: connect, authenticate, send a command. The tests then close the
// client's socket before they wait for the server or ask what it received, so that the server's
// side can end. Failures are checked by the returned value and by the exact log lines, which are
// cleared between rounds of a loop.
class RconTest : public loopback::LoggingTest {
 protected:
  // Everything the client logged with its "Rcon"/"RCON" lines.
  std::vector<std::string> RconLines() {
    auto lines = Lines("Rcon");
    for (auto& l : Lines("RCON")) lines.push_back(l);
    return lines;
  }
};

TEST_F(RconTest, PacketCodingAndLimits) {
  const auto empty = RconBuildPacket(42, kRconTypeAuth, "");
  ASSERT_TRUE(empty);
  // Four bytes each for size, id and type, low byte first, then the body and two NULs. The size
  // leaves itself out: 4 + 4 + 0 + 2 = 10, so the packet has 14 bytes. The explicit length is
  // needed because the text would otherwise end at its first NUL.
  EXPECT_EQ(*empty, std::string("\x0a\0\0\0\x2a\0\0\0\x03\0\0\0\0\0", 14));

  const auto hello = RconBuildPacket(42, kRconTypeCommand, "say hi");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->size(), 4u + 16u);
  // 4 for the id, 4 for the type, 6 for "say hi" and 2 terminators.
  EXPECT_EQ(RconReadInt32(hello->data()), 16);
  // The decoder takes the bytes after the size field, so those four are cut off first.
  const RconPacket decoded = RconDecodePacket(16, std::string_view(*hello).substr(4));
  EXPECT_EQ(decoded.id, 42);
  EXPECT_EQ(decoded.type, kRconTypeCommand);
  EXPECT_EQ(decoded.body, "say hi");

  // A body is text up to its first NUL.
  EXPECT_EQ(RconDecodePacket(13, std::string("\x07\0\0\0\0\0\0\0ab\0c\0", 13)).body, "ab");
  // The id is signed: four bytes of 0xff read as -1, the id that marks a refused login.
  EXPECT_EQ(RconDecodePacket(13, std::string("\xff\xff\xff\xff\0\0\0\0ab\0c\0", 13)).id, -1);
  // Terminator bytes that are not NUL are still no part of the body.
  EXPECT_EQ(RconDecodePacket(12, std::string("\x07\0\0\0\0\0\0\0abXY", 12)).body, "ab");

  const auto largest = RconBuildPacket(42, kRconTypeCommand, std::string(10240, 'x'));
  ASSERT_TRUE(largest);
  // The limit of 10240 counts the body alone. With id, type and terminators the size field says
  // 10250, and its own four bytes make 10254.
  EXPECT_EQ(RconReadInt32(largest->data()), 10250);
  EXPECT_EQ(largest->size(), 10254u);
  EXPECT_TRUE(Lines("too long").empty());

  // One byte more gives no packet at all, not a shortened one.
  EXPECT_FALSE(RconBuildPacket(42, kRconTypeCommand, std::string(10241, 'x')));
  EXPECT_EQ(Lines("too long"),
            (std::vector<std::string>{
                "DATAERROR: Hostwarden - Warning: Rcon Command string too long (10241). Maximum allowed: 10240.\r\n"}));

  // The check for received sizes looks at the size field, with both ends included. 10 is the least
  // because id, type and two terminators are always there. The last value has its top bit set and
  // so becomes negative.
  struct SizeCase {
    std::int32_t size;
    bool valid;
  } sizes[] = {{9, false}, {10, true}, {10240, true}, {10241, false}, {-1, false}, {static_cast<std::int32_t>(0xDEADBEEF), false}};
  for (const auto& c : sizes) EXPECT_EQ(RconIsValidPacketSize(c.size), c.valid) << c.size;
}

TEST_F(RconTest, ExchangeReadsWholePacketsHoweverTheyArrive) {
  for (Mode mode : {Mode::Normal, Mode::Split, Mode::Double}) {
    SCOPED_TRACE(static_cast<int>(mode));
    RconServer server("pw", mode);
    RconConnection connection;
    ASSERT_TRUE(RconConnect(connection, "127.0.0.1", server.PortText()));
    ASSERT_TRUE(RconAuthenticate(connection, "pw"));
    ASSERT_TRUE(RconSendCommand(connection, "broadcast Hello there"));
    // Closed before Received is called, so the server's side of the exchange can end.
    connection.m_Socket.reset();
    const auto received = server.Received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].type, kRconTypeAuth);
    EXPECT_EQ(received[0].body, "pw");
    EXPECT_EQ(received[1].type, kRconTypeCommand);
    EXPECT_EQ(received[1].id, 42);
    EXPECT_EQ(received[1].body, "broadcast Hello there");
    // The reply read after the command is the command's answer, not a left-over of the login.
    EXPECT_EQ(Lines("Sent RCON command 'broadcast Hello there'").size(), 1u);
    EXPECT_EQ(Lines("Sent RCON command").back(),
              "DATAERROR: Hostwarden - Sent RCON command 'broadcast Hello there', received 'Broadcasted message: Hello "
              "there' back\r\n");
    // Protocol errors are logged with this prefix. None may appear, however the reply was split or
    // joined.
    EXPECT_TRUE(Lines("Rcon:").empty());
    ResetSink();
  }
}

TEST_F(RconTest, ReplyIdAndEmptyReply) {
  struct Case {
    std::string reply;
    bool ok;
  } cases[] = {
      {loopback::Packet(42, kRconTypeResponseValue, ""), true},     // size 10: success, nothing logged
      {loopback::Packet(7, kRconTypeResponseValue, "what"), false}, // another id: failure, nothing logged
  };
  for (const auto& c : cases) {
    RconServer server("pw", Mode::Normal);
    // Set before the client connects, so the reply is in place when the command arrives.
    server.m_CommandReply = c.reply;
    RconConnection connection;
    ASSERT_TRUE(RconConnect(connection, "127.0.0.1", server.PortText()));
    ASSERT_TRUE(RconAuthenticate(connection, "pw"));
    // The id decides the result: an empty reply with id 42 is a success, while id 7 is a failure
    // even though it brings text.
    EXPECT_EQ(RconSendCommand(connection, "server hi"), c.ok);
    connection.m_Socket.reset();
    server.Join();
    EXPECT_TRUE(RconLines().empty());
  }
}

TEST_F(RconTest, WrongPasswordIsLoggedWithoutThePassword) {
  RconServer server("right", Mode::Normal);
  RconConnection connection;
  ASSERT_TRUE(RconConnect(connection, "127.0.0.1", server.PortText()));
  EXPECT_FALSE(RconAuthenticate(connection, "wrong-secret"));
  connection.m_Socket.reset();
  const auto received = server.Received();
  // One packet: a refused login is not tried again, and no command follows it.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].type, kRconTypeAuth);
  EXPECT_EQ(Lines("Rcon"), (std::vector<std::string>{
                             "DATAERROR: Hostwarden - Rcon: the server refused the login: the RCON password is wrong.\r\n"}));
  EXPECT_TRUE(Lines("wrong-secret").empty());
}

// The login's answer read from bytes: only the request's own id is a login.
TEST_F(RconTest, OnlyTheRequestIdIsALogin) {
  using loopback::Packet;
  struct Case {
    const char* what;
    std::string bytes;
    // The id is the one in the deciding packet: 42 accepted, -1 refused, any other a wrong id. It
    // is 0 when no authentication response came, and in the "another id alone" case 0 is the id
    // that was really sent, so the result has to be checked first.
    RconLoginResult result;
    std::int32_t id;
  } cases[] = {
      {"empty response value, then the authentication response", Packet(42, 0, "") + Packet(42, 2, ""),
       RconLoginResult::Accepted, 42},
      {"the authentication response alone", Packet(42, 2, ""), RconLoginResult::Accepted, 42},
      {"refused", Packet(-1, 0, "") + Packet(-1, 2, ""), RconLoginResult::Refused, -1},
      {"refused in the first packet", Packet(-1, 2, ""), RconLoginResult::Refused, -1},
      {"another id", Packet(42, 0, "") + Packet(7, 2, ""), RconLoginResult::WrongId, 7},
      {"another id alone", Packet(0, 2, ""), RconLoginResult::WrongId, 0},
      {"no authentication response after the response value", Packet(42, 0, ""), RconLoginResult::NoAnswer, 0},
      {"cut short", Packet(42, 2, "").substr(0, 9), RconLoginResult::NoAnswer, 0},
  };
  for (const auto& c : cases) {
    // Captured by reference, so each call goes on where the last one stopped, also from one packet
    // to the next.
    std::size_t pos = 0;
    const RconByteSource source = [&](char* data, std::size_t length) {
      // With at most three bytes a call, even the four-byte size field takes two reads. Once the
      // bytes are used up this returns 0, as recv does when the peer has closed.
      const std::size_t n = std::min({length, c.bytes.size() - pos, std::size_t{3}});  // a few bytes at a time
      std::copy_n(c.bytes.data() + pos, n, data);
      pos += n;
      return static_cast<int>(n);
    };
    // A packet of type 0 with the right id does not settle the login; the reader goes on to the
    // type 2 packet. So 42/0 followed by 7/2 is a wrong id, and 42/0 followed by nothing is no
    // answer.
    const RconLoginReply reply = RconReadLoginReply([&] { return RconReadPacket(source); }, 42);
    EXPECT_EQ(reply.result, c.result) << c.what;
    EXPECT_EQ(reply.id, c.id) << c.what;
  }
}

TEST_F(RconTest, GarbageSizeFieldIsAProtocolError) {
  RconServer server("pw", Mode::Garbage);
  RconConnection connection;
  ASSERT_TRUE(RconConnect(connection, "127.0.0.1", server.PortText()));
  EXPECT_FALSE(RconAuthenticate(connection, "pw"));
  connection.m_Socket.reset();
  server.Join();
  // The logged number is 0xDEADBEEF read as a signed 32-bit value. It is rejected as a size,
  // before it could be used as a length to read.
  EXPECT_EQ(Lines("invalid packet size"),
            (std::vector<std::string>{
                "DATAERROR: Hostwarden - Rcon: invalid packet size (-559038737). Must over 10 and less than 10240.\r\n"}));
}

TEST_F(RconTest, SilentServerEndsAfterTheReceiveTimeOut) {
  RconServer server("pw", Mode::Silent);
  RconConnection connection;
  connection.m_IoTimeoutMs = 300;  // the product waits 10000 ms
  ASSERT_TRUE(RconConnect(connection, "127.0.0.1", server.PortText()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RconAuthenticate(connection, "pw"));
  const auto waited = std::chrono::steady_clock::now() - start;
  connection.m_Socket.reset();
  server.Join();
  // The lower bound is a little under the 300 ms so that timer rounding does not fail the test. It
  // shows that the client waited at all and did not give up at once.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The -1 in this line is the failed receive's result, not a size the server sent.
  EXPECT_EQ(Lines("recv() failed"),
            (std::vector<std::string>{"DATAERROR: Hostwarden - Rcon: recv() failed. Invalid packet size (-1).\r\n"}));
}

TEST_F(RconTest, PeerClosingInsideAPacket) {
  // 20 bytes: size 4, id 4, type 4, body 6, terminators 2. A cut at 2 leaves half the size field;
  // a cut at 9 leaves the whole field and 5 of the 16 bytes it announces.
  const std::string whole = loopback::Packet(42, 0, "abcdef");
  for (std::size_t cut : {std::size_t{2}, std::size_t{9}}) {  // inside the size field, inside the rest
    RconServer server("pw", Mode::Normal);
    server.m_CommandReply = whole.substr(0, cut);
    // Without the close the client would wait for the rest until its receive time-out, and that is
    // logged with a different line.
    server.m_CloseAfterCommandReply = true;
    RconConnection connection;
    ASSERT_TRUE(RconConnect(connection, "127.0.0.1", server.PortText()));
    ASSERT_TRUE(RconAuthenticate(connection, "pw"));
    EXPECT_FALSE(RconSendCommand(connection, "broadcast x"));
    connection.m_Socket.reset();
    server.Join();
    EXPECT_EQ(RconLines(), (std::vector<std::string>{"DATAERROR: Hostwarden - Rcon: Connection lost.\r\n"})) << cut;
    ResetSink();
  }
}

TEST_F(RconTest, ConnectFailuresAreLoggedAndBounded) {
  RconConnection connection;
  EXPECT_FALSE(RconConnect(connection, "127.0.0.1", std::to_string(loopback::ClosedPort())));
  // A failed connect leaves no open socket behind, and the same connection object is used for the
  // second attempt below.
  EXPECT_FALSE(connection.m_Socket.valid());
  EXPECT_EQ(Lines("Failed connecting"),
            (std::vector<std::string>{"DATAERROR: Hostwarden - Failed connecting to the Game Server Rcon socket\r\n"}));
  // A port that is no number and no service name fails in the resolver without any lookup.
  EXPECT_FALSE(RconConnect(connection, "127.0.0.1", "no-such-service"));
  // This line names host and port because the resolver failed; the refused connection above has a
  // line of its own.
  EXPECT_EQ(Lines("getaddrinfo"),
            (std::vector<std::string>{"DATAERROR: Hostwarden - getaddrinfo failed hostname resolution for Rcon access "
                                      "on host 127.0.0.1:no-such-service\r\n"}));
}

}  // namespace
